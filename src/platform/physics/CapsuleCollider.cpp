/*
 * Guards a capsule's radius, height and axis: the setters log and drop bad values, and store good
 * ones before calling ShapeChanged.
 */
#include "platform/physics/CapsuleCollider.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace physics {

namespace {
bool CheckLength(float v, const char* what, const Collider& c) {
  if (!std::isfinite(v) || v < 0) {
    engine::LogError("CapsuleCollider on '{0}': {1} must be a finite number of at least 0", c.gameObject().name(),
                     what);
    return false;
  }
  return true;
}
}  // namespace

void CapsuleCollider::OnEnable() {
  // The field table can fill direction_ without SetDirection, so it is checked here too; the value
  // stays as it is and MakeWorldShape substitutes 1.
  if (direction_ < 0 || direction_ > 2)
    engine::LogError("CapsuleCollider on '{0}': direction {1} is not 0, 1 or 2; using 1 (y)", gameObject().name(),
                     direction_);
  Collider::OnEnable();
}

void CapsuleCollider::SetRadius(float r) {
  if (!CheckLength(r, "radius", *this)) return;
  radius_ = r;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  if (!CheckLength(h, "height", *this)) return;
  // A height below the diameter is stored as given; MakeWorldShape raises it.
  height_ = h;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis < 0 || axis > 2) {
    engine::LogError("CapsuleCollider on '{0}': direction {1} is not 0, 1 or 2", gameObject().name(), axis);
    return;
  }
  direction_ = axis;
  ShapeChanged();
}

}  // namespace physics
