/*
 * Each answer is worked out from the collider pointer at the time of the call, so a miss gives
 * null from all three and a hit must not outlive its collider.
 */
#include "platform/physics/RaycastHit.h"

#include "platform/engine/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

engine::GameObject* RaycastHit::gameObject() const { return collider ? &collider->gameObject() : nullptr; }

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

engine::Transform* RaycastHit::transform() const {
  if (!collider) return nullptr;
  if (Rigidbody* rb = collider->attachedRigidbody()) return &rb->transform();
  return &collider->transform();
}

}  // namespace physics
