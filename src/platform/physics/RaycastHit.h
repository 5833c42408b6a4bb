#pragma once
#include "platform/engine/Math.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace physics {

class Collider;
class Rigidbody;

struct RaycastHit {
  engine::Vec3 point{0.0f};
  engine::Vec3 normal{0.0f};
  float distance = 0;
  Collider* collider = nullptr;  // null: nothing was hit

  explicit operator bool() const { return collider != nullptr; }
  Rigidbody* rigidbody() const;
  engine::GameObject* gameObject() const;
  // The body's transform when the collider has one, else the collider's.
  engine::Transform* transform() const;
};

}  // namespace physics
