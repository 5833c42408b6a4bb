#pragma once
#include "platform/physics/Collider.h"

namespace physics {

class BoxCollider final : public Collider {
 public:
  static void Fields(engine::FieldTable<BoxCollider>& t) {
    ColliderFields(t);
    t.field("size", &BoxCollider::size_);
  }
  Kind kind() const override { return Kind::Box; }
  // Edge lengths in the object's own frame, before its scale.
  engine::Vec3 size() const { return size_; }
  void SetSize(const engine::Vec3& s);

 private:
  engine::Vec3 size_{1.0f};
};

}  // namespace physics
