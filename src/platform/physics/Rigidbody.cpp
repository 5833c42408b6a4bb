/*
 * A body's state lives in two places: while world_ is set, velocity and pose come from the physics
 * world, and otherwise the members here and the object's transform stand in. Numeric setters log
 * and drop bad input, and a change of mass, kinematic state or constraints is passed on to the
 * world. Forces, torques and moves made in a world are only gathered in members until the next
 * step. OnEnable joins the scene's world; OnDisable and the destructor leave it.
 */
#include "platform/physics/Rigidbody.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/PhysicsWorld.h"

namespace physics {

using engine::Quat;
using engine::Vec3;

namespace {
// Keeps NaN and infinity out of the running sums, where one bad component would spoil every later
// addition.
bool Finite(const Vec3& v, const char* what, const Rigidbody& rb) {
  if (engine::IsFinite(v)) return true;
  engine::LogError("Rigidbody on '{0}': {1} must be finite; ignored", rb.gameObject().name(), what);
  return false;
}
}  // namespace

Rigidbody::~Rigidbody() {
  if (world_) world_->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
  // The field table can fill these members without going through the setters, so they are checked
  // before the body joins the world. The negated comparison also catches NaN, which mass_ <= 0
  // would let through.
  if (!(mass_ > 0)) {
    engine::LogError("Rigidbody on '{0}': mass {1} is not positive; using 0.0000001", gameObject().name(), mass_);
    mass_ = 1e-7f;
  }
  if (!(drag_ >= 0)) {
    engine::LogError("Rigidbody on '{0}': drag {1} is negative; using 0", gameObject().name(), drag_);
    drag_ = 0;
  }
  if (!(angularDrag_ >= 0)) {
    engine::LogError("Rigidbody on '{0}': angular drag {1} is negative; using 0", gameObject().name(), angularDrag_);
    angularDrag_ = 0;
  }
  PhysicsWorld::Of(scene()).AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (world_) world_->RemoveBody(*this);
}

void Rigidbody::SetMass(float m) {
  if (!std::isfinite(m) || m <= 0) {
    engine::LogError("Rigidbody on '{0}': mass must be a positive number; ignored", gameObject().name());
    return;
  }
  mass_ = m;
  if (world_) world_->BodyMassChanged(*this);
}

void Rigidbody::SetIsKinematic(bool on) {
  // Setting the same value again must not reach the world as a change of type.
  if (isKinematic_ == on) return;
  isKinematic_ = on;
  if (world_) world_->BodyTypeChanged(*this);
}

void Rigidbody::SetDrag(float d) {
  if (!std::isfinite(d) || d < 0) {
    engine::LogError("Rigidbody on '{0}': drag must be a finite number of at least 0; ignored", gameObject().name());
    return;
  }
  drag_ = d;
}

void Rigidbody::SetAngularDrag(float d) {
  if (!std::isfinite(d) || d < 0) {
    engine::LogError("Rigidbody on '{0}': angular drag must be a finite number of at least 0; ignored",
                     gameObject().name());
    return;
  }
  angularDrag_ = d;
}

void Rigidbody::SetFreezePosition(bool x, bool y, bool z) {
  freezePositionX_ = x;
  freezePositionY_ = y;
  freezePositionZ_ = z;
  if (world_) world_->BodyConstraintsChanged(*this);
}

void Rigidbody::SetFreezeRotation(bool x, bool y, bool z) {
  freezeRotationX_ = x;
  freezeRotationY_ = y;
  freezeRotationZ_ = z;
  if (world_) world_->BodyConstraintsChanged(*this);
}

Vec3 Rigidbody::velocity() const { return world_ ? world_->BodyVelocity(*this) : velocity_; }

void Rigidbody::SetVelocity(const Vec3& v) {
  if (!Finite(v, "velocity", *this)) return;
  if (world_)
    world_->SetBodyVelocity(*this, v);
  else
    velocity_ = v;
}

Vec3 Rigidbody::angularVelocity() const { return world_ ? world_->BodyAngularVelocity(*this) : angularVelocity_; }

void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (!Finite(w, "angular velocity", *this)) return;
  if (world_)
    world_->SetBodyAngularVelocity(*this, w);
  else
    angularVelocity_ = w;
}

// Adds the spin's share, w x r, to the linear velocity. With v = (1,0,0), w = (0,2,0) and p one
// metre along +z from the centre, the cross product is (2,0,0) and the result (3,0,0).
Vec3 Rigidbody::GetPointVelocity(const Vec3& p) const {
  return velocity() + glm::cross(angularVelocity(), p - worldCenterOfMass());
}

Vec3 Rigidbody::position() const {
  Vec3 p;
  Quat q;
  // Without a world, or when the world has no pose to give, the transform answers instead.
  if (world_ && world_->BodyPose(*this, p, q)) return p;
  return transform().position();
}

Quat Rigidbody::rotation() const {
  Vec3 p;
  Quat q;
  if (world_ && world_->BodyPose(*this, p, q)) return q;
  return transform().rotation();
}

void Rigidbody::MovePosition(const Vec3& p) {
  if (!Finite(p, "position", *this)) return;
  // In a world this only stores the target, so a second call before the step replaces the first.
  if (world_)
    movePosition_ = p;
  else
    transform().SetPosition(p);
}

void Rigidbody::MoveRotation(const Quat& q) {
  // A quaternion shorter than 1e-6 (squared, 1e-12) has no usable direction and could not be
  // normalised.
  if (!engine::IsFinite(q) || glm::length2(q) < 1e-12f) {
    engine::LogError("Rigidbody on '{0}': rotation must be finite and non-zero; ignored", gameObject().name());
    return;
  }
  if (world_)
    moveRotation_ = glm::normalize(q);
  else
    transform().SetRotation(q);
}

void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
  // Without a world or while kinematic the force is dropped, not kept for later. Otherwise calls
  // in one mode add up: (0,5,0) and then (0,3,0) leave (0,8,0).
  if (!Finite(f, "force", *this) || !world_ || isKinematic_) return;
  switch (mode) {
    case ForceMode::Force: force_ += f; break;
    case ForceMode::Acceleration: acceleration_ += f; break;
    case ForceMode::Impulse: impulse_ += f; break;
    case ForceMode::VelocityChange: velocityChange_ += f; break;
  }
}

void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
  if (!Finite(t, "torque", *this) || !world_ || isKinematic_) return;
  switch (mode) {
    case ForceMode::Force: torque_ += t; break;
    case ForceMode::Acceleration: angularAcceleration_ += t; break;
    case ForceMode::Impulse: angularImpulse_ += t; break;
    case ForceMode::VelocityChange: angularVelocityChange_ += t; break;
  }
}

void Rigidbody::AddForceAtPosition(const Vec3& f, const Vec3& p, ForceMode mode) {
  // Both vectors are checked before anything is added, so a bad point cannot leave the force
  // applied without its torque.
  if (!Finite(f, "force", *this) || !Finite(p, "point", *this)) return;
  AddForce(f, mode);
  // The mass-free modes still turn the body through its inertia: a velocity
  // change f at r spins it by I^-1 (r x m f), as the impulse m f would.
  Vec3 r = p - worldCenterOfMass();
  switch (mode) {
    case ForceMode::Force: AddTorque(glm::cross(r, f), ForceMode::Force); break;
    case ForceMode::Impulse: AddTorque(glm::cross(r, f), ForceMode::Impulse); break;
    // With mass 2, an acceleration of (0,3,0) at r = (1,0,0) becomes the torque (1,0,0) x (0,6,0)
    // = (0,0,6).
    case ForceMode::Acceleration: AddTorque(glm::cross(r, f * mass_), ForceMode::Force); break;
    case ForceMode::VelocityChange: AddTorque(glm::cross(r, f * mass_), ForceMode::Impulse); break;
  }
}

}  // namespace physics
