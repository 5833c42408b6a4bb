#pragma once
#include <cstdint>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace physics {

// One static box collider in world space: what the navigation mesh is baked from.
struct StaticBox {
  engine::Vec3 center;
  engine::Quat rotation;
  engine::Vec3 halfExtents;
  int layer;
  const engine::GameObject* object;
};

// Every enabled, non-trigger BoxCollider on an active object in the layer mask
// that has no Rigidbody on itself or a parent, in scene order. Reads the
// components directly, so it works before the physics world has stepped.
std::vector<StaticBox> CollectStaticBoxes(const engine::Scene& scene, uint32_t layerMask);

// A box collider's outline seen from above: its corners in x and z, convex and
// in order around, and the height of its top. False for a degenerate box.
struct BoxOutline {
  std::vector<engine::Vec3> corners;
  float top = 0;
};
class BoxCollider;
bool OutlineFromAbove(const BoxCollider& box, BoxOutline& out);

}  // namespace physics
