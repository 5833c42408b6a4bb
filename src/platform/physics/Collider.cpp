/*
 * Ties a collider to its scene's physics world and passes changes on to it. Enabling adds it
 * through AddCollider, disabling and destruction remove it, and the setters store a value before
 * they notify the world. While world_ is null the setters only store, and WorldShape still works
 * from the current transform.
 */
#include "platform/physics/Collider.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/ColliderShape.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

using namespace engine;

Collider::~Collider() {
  // Scene teardown: no hooks, the world only forgets this collider.
  if (world_) world_->RemoveCollider(*this, false);
}

void Collider::OnEnable() { PhysicsWorld::Of(scene()).AddCollider(*this); }

void Collider::OnDisable() {
  if (world_) world_->RemoveCollider(*this, true);
}

void Collider::ShapeChanged() {
  if (world_) world_->ColliderShapeChanged(*this);
}

void Collider::SetCenter(const Vec3& c) {
  if (!IsFinite(c)) {
    LogError("Collider on '{0}': centre must be finite", gameObject().name());
    return;
  }
  center_ = c;
  ShapeChanged();
}

void Collider::SetIsTrigger(bool on) {
  if (isTrigger_ == on) return;
  isTrigger_ = on;
  ShapeChanged();
}

void Collider::SetFriction(float f) {
  if (!std::isfinite(f) || f < 0) {
    LogError("Collider on '{0}': friction must be a finite number of at least 0", gameObject().name());
    return;
  }
  friction_ = f;
  // Friction is no part of the geometry, so the world gets a separate call instead of
  // ShapeChanged.
  if (world_) world_->ColliderFrictionChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  if (world_) return world_->AttachedBody(*this);
  // Without a world, search from this object up to the root; a disabled body is passed over and
  // the search goes on.
  for (const Transform* t = &transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>())
      if (rb->enabled()) return rb;
  return nullptr;
}

ColliderShape Collider::WorldShape() const {
  const Transform& t = transform();
  return MakeWorldShape(*this, t.position(), t.rotation(), t.lossyScale());
}

Vec3 Collider::ClosestPoint(const Vec3& point) const { return WorldShape().ClosestPoint(point); }

}  // namespace physics
