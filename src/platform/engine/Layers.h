#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Physics layers by name. Built in: "Default" 0, "TransparentFX" 1,
// "Ignore Raycast" 2, "Water" 4, "UI" 5, and the game's "Build" 8, "Car" 9,
// "Weapon" 10, "Player" 11, "NPC" 12, "Ground" 13, "Zombie" 14, "Trigger" 15.
namespace Layers {
int NameToLayer(std::string_view name);  // -1 when unknown
std::string LayerToName(int layer);      // "" when unknown
// Bit mask of the named layers; unknown names add nothing.
uint32_t GetMask(std::initializer_list<std::string_view> names);
constexpr uint32_t kAll = 0xFFFFFFFFu;
}  // namespace Layers

}  // namespace engine
