#pragma once
#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Math.h"

namespace physics {

class Collider;
class Rigidbody;

struct ContactPoint {
  engine::Vec3 point{0.0f};
  // Points from the other collider towards this one (the way this one is pushed).
  engine::Vec3 normal{0.0f};
  float separation = 0;  // negative while the two overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// What a component gets in OnCollisionEnter/Stay/Exit: the other side of the
// contact. Pointers are valid during the call only; keep a Ref to hold one.
struct Collision {
  Collider* collider = nullptr;              // the other collider
  engine::GameObject* gameObject = nullptr;  // the other collider's object
  Rigidbody* rigidbody = nullptr;            // the other collider's body; null when it is static
  engine::Transform* transform = nullptr;    // the other body's transform, else the other collider's
  Collider* thisCollider = nullptr;
  // Velocity of the other body minus this one's, as they were before the step.
  engine::Vec3 relativeVelocity{0.0f};
  // Impulse the solver applied to this side in the step.
  engine::Vec3 impulse{0.0f};
  // Touching points this step; on exit, the last ones seen.
  std::vector<ContactPoint> contacts;

  const std::string& tag() const;
  int layer() const;
  int contactCount() const { return int(contacts.size()); }
  ContactPoint GetContact(int i) const {
    return (i >= 0 && i < contactCount()) ? contacts[size_t(i)] : ContactPoint{};
  }
  // The first contact point (zero when there is none).
  engine::Vec3 point() const { return contacts.empty() ? engine::Vec3(0.0f) : contacts.front().point; }
};

}  // namespace physics
