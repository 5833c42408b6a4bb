#pragma once

namespace data {
// Registers the data assets and components of this library for content files.
void RegisterTypes();
}  // namespace data
