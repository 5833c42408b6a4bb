#pragma once
// A keyboard-driven copy of the car model for trying a car out in a test scene:
// not networked, no hover, damage or AI; an upright body turning about world up.
#include <cmath>

#include "gameplay/cars/CarModel.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/physics/Rigidbody.h"

namespace gameplay {

class TestCarController : public engine::Component, public CarModel {
 public:
  bool IsPlayerControlled = false;
  engine::PartRef<engine::GameObject> CenterOfGravity;

  engine::Vec2 Velocity{0.0f}, Acceleration{0.0f};            // world x and z
  engine::Vec2 LocalVelocity{0.0f}, LocalAcceleration{0.0f};  // x forward, y sideways
  float distance1 = 0, distance2 = 0, distance3 = 0;          // measured geometry, for display
  engine::PartRef<physics::Rigidbody> body;

  static void Fields(engine::FieldTable<TestCarController>& t);

  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;

  // Axle distances measured from the centre of gravity, the wheel base and the inertia; the heading.
  void Init();
  // The keys, steering, the centre-of-gravity marker and the gearbox, for one frame.
  void FrameStep(float frameTime);
  // One step of the tyre model from the body's velocity and forward direction.
  void PhysicsStep(float fixedTime);
  void CenterOfGravityPoint();
  // Heading from a forward direction: from world +z toward +x.
  static float HeadingOf(engine::Vec3 forward) { return std::atan2(forward.x, forward.z); }
  bool physicsOn() const { return physicsOn_; }

 private:
  bool CheckGeometry();
  bool physicsOn_ = true;
};

}  // namespace gameplay
