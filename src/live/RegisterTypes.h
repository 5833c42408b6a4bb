#pragma once

namespace live {

// Registers the live-stream components for templates and scenes.
void RegisterTypes();

}  // namespace live
