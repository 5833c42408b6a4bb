#pragma once
#include <optional>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace physics {

class PhysicsWorld;

// How AddForce and friends read their vector:
//   Force          newtons, acting over the next step (scaled by step / mass)
//   Acceleration   metres per second squared over the next step (mass ignored)
//   Impulse        newton-seconds, at once at the next step (scaled by 1 / mass)
//   VelocityChange metres per second, at once at the next step (mass ignored)
// Torques read the same way with the inertia tensor in place of the mass.
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

// The drag law. Every physics step, before contacts are solved, a dynamic
// body's velocity becomes
//   v' = (v + (gravity + acceleration + force / mass) * dt + impulse / mass + velocityChange) * DragFactor(drag, dt)
// and its angular velocity likewise with angularDrag (inertia in place of
// mass). It never reverses a velocity and gives the same bits on every run.
inline float DragFactor(float drag, float dt) { return 1.0f / (1.0f + drag * dt); }

// A rigid body: the object and its colliders (and those of children without a
// body of their own) move as one. Kinematic bodies are posed from outside
// (transform writes or MovePosition/MoveRotation) and push dynamic ones.
// The body's centre of mass is its object's origin.
class Rigidbody final : public engine::Component {
 public:
  static void Fields(engine::FieldTable<Rigidbody>& t) {
    t.field("mass", &Rigidbody::mass_)
        .field("useGravity", &Rigidbody::useGravity_)
        .field("isKinematic", &Rigidbody::isKinematic_)
        .field("drag", &Rigidbody::drag_)
        .field("angularDrag", &Rigidbody::angularDrag_)
        .field("freezeRotationX", &Rigidbody::freezeRotationX_)
        .field("freezeRotationY", &Rigidbody::freezeRotationY_)
        .field("freezeRotationZ", &Rigidbody::freezeRotationZ_)
        .field("freezePositionX", &Rigidbody::freezePositionX_)
        .field("freezePositionY", &Rigidbody::freezePositionY_)
        .field("freezePositionZ", &Rigidbody::freezePositionZ_)
        .field("interpolate", &Rigidbody::interpolate_);
  }
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float m);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool on) { useGravity_ = on; }
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool on);
  float drag() const { return drag_; }
  void SetDrag(float d);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float d);
  // Presentation only: the simulation is the same either way.
  bool interpolate() const { return interpolate_; }
  void SetInterpolate(bool on) { interpolate_ = on; }

  // Per world axis.
  bool freezePositionX() const { return freezePositionX_; }
  bool freezePositionY() const { return freezePositionY_; }
  bool freezePositionZ() const { return freezePositionZ_; }
  bool freezeRotationX() const { return freezeRotationX_; }
  bool freezeRotationY() const { return freezeRotationY_; }
  bool freezeRotationZ() const { return freezeRotationZ_; }
  void SetFreezePosition(bool x, bool y, bool z);
  void SetFreezeRotation(bool x, bool y, bool z);

  // A kinematic body reads the velocity of its motion (posed from outside,
  // measured from step to step), so every copy of a mirrored object has one.
  engine::Vec3 velocity() const;
  void SetVelocity(const engine::Vec3& v);
  // Radians per second about world axes.
  engine::Vec3 angularVelocity() const;
  void SetAngularVelocity(const engine::Vec3& w);
  float speed() const { return engine::Magnitude(velocity()); }
  engine::Vec3 GetPointVelocity(const engine::Vec3& worldPoint) const;

  // The body's pose in the physics world.
  engine::Vec3 position() const;
  engine::Quat rotation() const;
  engine::Vec3 worldCenterOfMass() const { return position(); }
  // Reached at the next step: a kinematic body sweeps there and pushes what
  // it meets; a dynamic body is placed there keeping its velocity.
  void MovePosition(const engine::Vec3& p);
  void MoveRotation(const engine::Quat& q);

  // Act at the next step; ignored while kinematic.
  void AddForce(const engine::Vec3& f, ForceMode mode = ForceMode::Force);
  // The torque part goes through the inertia tensor in every mode: a velocity
  // change f at r changes the spin by I^-1 (r x m f).
  void AddForceAtPosition(const engine::Vec3& f, const engine::Vec3& worldPoint, ForceMode mode = ForceMode::Force);
  void AddTorque(const engine::Vec3& t, ForceMode mode = ForceMode::Force);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;

  float mass_ = 1.0f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool freezePositionX_ = false, freezePositionY_ = false, freezePositionZ_ = false;
  bool freezeRotationX_ = false, freezeRotationY_ = false, freezeRotationZ_ = false;
  bool interpolate_ = false;

  // Held while the body is not in a world, and what it starts with when it joins.
  engine::Vec3 velocity_{0.0f};
  engine::Vec3 angularVelocity_{0.0f};

  // Gathered until the next step.
  engine::Vec3 force_{0.0f}, acceleration_{0.0f}, impulse_{0.0f}, velocityChange_{0.0f};
  engine::Vec3 torque_{0.0f}, angularAcceleration_{0.0f}, angularImpulse_{0.0f}, angularVelocityChange_{0.0f};
  std::optional<engine::Vec3> movePosition_;
  std::optional<engine::Quat> moveRotation_;

  PhysicsWorld* world_ = nullptr;
  void* slot_ = nullptr;
};

}  // namespace physics
