#pragma once
#include "platform/physics/Collider.h"

namespace physics {

// A capsule along one local axis: `height` is the whole length, caps included,
// and never less than the diameter.
class CapsuleCollider final : public Collider {
 public:
  static void Fields(engine::FieldTable<CapsuleCollider>& t) {
    ColliderFields(t);
    t.field("radius", &CapsuleCollider::radius_)
        .field("height", &CapsuleCollider::height_)
        .field("direction", &CapsuleCollider::direction_);
  }
  Kind kind() const override { return Kind::Capsule; }
  float radius() const { return radius_; }
  void SetRadius(float r);
  float height() const { return height_; }
  void SetHeight(float h);
  // 0 = x, 1 = y, 2 = z; anything else is treated as y.
  int direction() const { return direction_; }
  void SetDirection(int axis);

 protected:
  void OnEnable() override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

}  // namespace physics
