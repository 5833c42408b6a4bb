#pragma once
namespace engine {
// The engine's own component and data-asset types (widgets, audio, renderers ...).
void RegisterEngineTypes();
}  // namespace engine
