/*
 * Sets a box's edge lengths: a non-finite size is logged and dropped, an accepted one triggers
 * ShapeChanged.
 */
#include "platform/physics/BoxCollider.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace physics {

void BoxCollider::SetSize(const engine::Vec3& s) {
  if (!engine::IsFinite(s)) {
    engine::LogError("BoxCollider on '{0}': size must be finite", gameObject().name());
    return;
  }
  size_ = s;
  ShapeChanged();
}

}  // namespace physics
