#pragma once
#include "platform/engine/Math.h"
#include "platform/physics/Collider.h"

namespace physics {

// A collider's shape in world space, scale applied. Plain geometry: the
// queries, ClosestPoint and the navigation geometry share it.
struct ColliderShape {
  Collider::Kind kind = Collider::Kind::Box;
  engine::Vec3 center{0.0f};
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 halfExtents{0.5f};  // box
  float radius = 0.5f;             // sphere, capsule
  float halfSegment = 0;           // capsule: half the distance between the cap centres
  int axis = 1;                    // capsule: local axis of the segment

  // Capsule segment end points in world space.
  void Segment(engine::Vec3& a, engine::Vec3& b) const;
  engine::Vec3 ClosestPoint(const engine::Vec3& p) const;
  // Strictly inside (points on the surface are not).
  bool Contains(const engine::Vec3& p) const;
  // Nearest entry of the ray (unit dir) within maxDistance. A ray that starts
  // inside the shape does not hit it.
  bool Raycast(const engine::Vec3& origin, const engine::Vec3& dir, float maxDistance, float& distance,
               engine::Vec3& normal) const;
  // World-space bounding box.
  void Bounds(engine::Vec3& min, engine::Vec3& max) const;
};

// Builds the world shape of a collider for a given object pose and scale.
ColliderShape MakeWorldShape(const Collider& c, const engine::Vec3& objectPosition,
                             const engine::Quat& objectRotation, const engine::Vec3& lossyScale);

}  // namespace physics
