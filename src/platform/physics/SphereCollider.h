#pragma once
#include "platform/physics/Collider.h"

namespace physics {

class SphereCollider final : public Collider {
 public:
  static void Fields(engine::FieldTable<SphereCollider>& t) {
    ColliderFields(t);
    t.field("radius", &SphereCollider::radius_);
  }
  Kind kind() const override { return Kind::Sphere; }
  // Scaled by the largest axis of the object's scale.
  float radius() const { return radius_; }
  void SetRadius(float r);

 private:
  float radius_ = 0.5f;
};

}  // namespace physics
