#pragma once

namespace frontend {
// Registers the components of this library for content files.
void RegisterTypes();
}  // namespace frontend
