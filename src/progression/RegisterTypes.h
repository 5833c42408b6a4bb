#pragma once

namespace progression {
// Registers the components of this library for content files.
void RegisterTypes();
}  // namespace progression
