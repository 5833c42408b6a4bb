/*
 * Ties each physics component class to a string key in the global component registry; a key has to
 * stay as it is while content refers to it.
 */
#include "platform/physics/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace physics {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<BoxCollider>("BoxCollider");
  r.Register<SphereCollider>("SphereCollider");
  r.Register<CapsuleCollider>("CapsuleCollider");
  r.Register<Rigidbody>("Rigidbody");
}

}  // namespace physics
