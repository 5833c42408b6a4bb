/*
 * Looks up layer names and numbers in one fixed table by linear search, and builds bit masks from
 * the names.
 */
#include "platform/engine/Layers.h"

namespace engine::Layers {

namespace {
struct Entry {
  const char* name;
  int layer;
};
constexpr Entry kLayers[] = {
    {"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5},
    {"Build", 8},   {"Car", 9},           {"Weapon", 10},        {"Player", 11}, {"NPC", 12},
    {"Ground", 13}, {"Zombie", 14},       {"Trigger", 15},
};
}  // namespace

int NameToLayer(std::string_view name) {
  for (auto& e : kLayers)
    if (name == e.name) return e.layer;
  return -1;
}

std::string LayerToName(int layer) {
  for (auto& e : kLayers)
    if (e.layer == layer) return e.name;
  return "";
}

uint32_t GetMask(std::initializer_list<std::string_view> names) {
  uint32_t m = 0;
  for (auto n : names) {
    int l = NameToLayer(n);
    // Unknown names give -1, which must not reach the shift. "UI" and "Build" give 32 + 256 = 288.
    if (l >= 0 && l < 32) m |= 1u << l;
  }
  return m;
}

}  // namespace engine::Layers
