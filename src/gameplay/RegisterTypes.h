#pragma once

namespace gameplay {
// Registers the components and data assets of this library for content files.
void RegisterTypes();
}  // namespace gameplay
