/*
 * Changes the sphere's radius, refusing NaN, infinite and negative values before the shape change
 * is announced; zero is accepted.
 */
#include "platform/physics/SphereCollider.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace physics {

void SphereCollider::SetRadius(float r) {
  if (!std::isfinite(r) || r < 0) {
    engine::LogError("SphereCollider on '{0}': radius must be a finite number of at least 0", gameObject().name());
    return;
  }
  radius_ = r;
  ShapeChanged();
}

}  // namespace physics
