#pragma once
#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace physics {

class PhysicsWorld;
class Rigidbody;
struct ColliderShape;

// A collision volume on an object. A collider with no Rigidbody on its object
// or a parent is static; otherwise it moves with that body. Joins the scene's
// physics world while enabled and active, leaves it when disabled or destroyed.
class Collider : public engine::Component {
 public:
  enum class Kind { Box, Sphere, Capsule };

  ~Collider() override;
  virtual Kind kind() const = 0;

  // Offset of the shape in the object's own (scaled) frame.
  engine::Vec3 center() const { return center_; }
  void SetCenter(const engine::Vec3& c);
  // A trigger reports overlaps and never pushes anything.
  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool on);
  // Dynamic friction; a contact uses the mean of its two colliders' values.
  float friction() const { return friction_; }
  void SetFriction(float f);

  // The body this collider moves with (nearest enabled Rigidbody on this object or above), or null.
  Rigidbody* attachedRigidbody() const;
  // The point of the collider nearest to `point`, in world space; `point` itself when inside.
  engine::Vec3 ClosestPoint(const engine::Vec3& point) const;
  // The shape in world space, from the transform as it is now.
  ColliderShape WorldShape() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // Shape fields changed: the world rebuilds the shape before its next step or query.
  void ShapeChanged();

  template <class T>
  static void ColliderFields(engine::FieldTable<T>& t) {
    t.field("center", &T::center_).field("isTrigger", &T::isTrigger_).field("friction", &T::friction_);
  }

  engine::Vec3 center_{0.0f};
  bool isTrigger_ = false;
  float friction_ = 0.6f;

 private:
  friend class PhysicsWorld;
  physics::PhysicsWorld* world_ = nullptr;
  void* slot_ = nullptr;  // the world's record of this collider
};

}  // namespace physics
