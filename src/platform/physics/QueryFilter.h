#pragma once
#include <cstdint>

namespace engine {
class GameObject;
}

namespace physics {

// Every layer but "Ignore Raycast": what a query hits when no mask is given.
inline constexpr uint32_t kDefaultRaycastLayers = ~(1u << 2);
inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// Stands in for an unlimited query length.
inline constexpr float kInfinity = 1e30f;

enum class QueryTriggers {
  UseGlobal,  // the world's queriesHitTriggers (on by default)
  Ignore,
  Collide,
};

struct QueryFilter {
  uint32_t layerMask = kDefaultRaycastLayers;
  QueryTriggers triggers = QueryTriggers::UseGlobal;
  // Colliders on this object and its children are skipped (the caster's own).
  const engine::GameObject* ignore = nullptr;
  // Box casts: colliders the box already overlaps where it starts are hits at distance 0.
  bool startOverlaps = true;
};

}  // namespace physics
