#pragma once

namespace physics {
// Component types of the physics layer: "BoxCollider", "SphereCollider", "CapsuleCollider", "Rigidbody".
void RegisterTypes();
}  // namespace physics
