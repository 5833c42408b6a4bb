#pragma once
// The two-axle tyre model shared by the networked car and the keyboard rig:
// the authored constants, the state both keep, and the steps both run, as
// functions of that state, the body's velocity and mass, and the step length.
#include "gameplay/cars/ModelFields.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"

namespace gameplay {

class Axle;
class Engine;
class Tire;

class CarModel {
 public:
  // The fast-turn damping divides by this minus SpeedTurningStability.
  static constexpr float kTurningStabilityPole = 21.0f;

  // ---- authored constants (defaults; editor ranges in comments) ----
  float CGHeight = 0.55f;               // 0..1
  float InertiaScale = 1;               // 0..2, never 0
  float BrakePower = 12000;             // also the cap on the total brake force
  float EBrakePower = 5000;
  float WeightTransfer = 0.35f;         // 0..1
  float MaxSteerAngle = 0.75f;          // 0..1 radians
  float CornerStiffnessFront = 5;       // 0..20
  float CornerStiffnessRear = 5.2f;     // 0..20
  float AirResistance = 2.5f;           // 0..1000
  float RollingResistance = 8;          // 0..20
  float EBrakeGripRatioFront = 0.9f;    // 0..1
  float TotalTireGripFront = 2.5f;      // 0..5
  float EBrakeGripRatioRear = 0.4f;     // 0..1
  float TotalTireGripRear = 2.5f;       // 0..5
  float SteerSpeed = 2.5f;              // 0..20
  float SteerAdjustSpeed = 1;           // 0..5
  float SpeedSteerCorrection = 300;     // 0..1000, never 0
  float SpeedTurningStability = 10;     // 0..20, never 21 (the fast-turn divisor is 21 minus it)
  float AxleDistanceCorrection = 2;     // 0..10, never 0

  // ---- state ----
  float Inertia = 1, WheelBase = 1, TrackWidth = 1;
  float HeadingAngle = 0;  // radians
  float AbsoluteVelocity = 0;
  float AngularVelocity = 0;  // yaw rate, radians per second
  float SteerDirection = 0;   // -1..1
  float SteerAngle = 0;       // radians
  float Throttle = 0;         // -1..1
  float Brake = 0;            // 0..1
  float EBrake = 0;           // 0 or 1
  float activeThrottle = 0;

  engine::PartRef<Axle> AxleFront, AxleRear;
  engine::PartRef<gameplay::Engine> Engine;

  // The shared authored constants, for the owner's field table.
  template <class C>
  static void ModelFields(engine::FieldTable<C>& t) {
    t.field("CGHeight", &CarModel::CGHeight)
        .custom("InertiaScale", NonZeroField<C>(&CarModel::InertiaScale))
        .field("BrakePower", &CarModel::BrakePower)
        .field("EBrakePower", &CarModel::EBrakePower)
        .field("WeightTransfer", &CarModel::WeightTransfer)
        .field("MaxSteerAngle", &CarModel::MaxSteerAngle)
        .field("CornerStiffnessFront", &CarModel::CornerStiffnessFront)
        .field("CornerStiffnessRear", &CarModel::CornerStiffnessRear)
        .field("AirResistance", &CarModel::AirResistance)
        .field("RollingResistance", &CarModel::RollingResistance)
        .field("EBrakeGripRatioFront", &CarModel::EBrakeGripRatioFront)
        .field("TotalTireGripFront", &CarModel::TotalTireGripFront)
        .field("EBrakeGripRatioRear", &CarModel::EBrakeGripRatioRear)
        .field("TotalTireGripRear", &CarModel::TotalTireGripRear)
        .field("SteerSpeed", &CarModel::SteerSpeed)
        .field("SteerAdjustSpeed", &CarModel::SteerAdjustSpeed)
        .custom("SpeedSteerCorrection", NonZeroField<C>(&CarModel::SpeedSteerCorrection))
        .custom("SpeedTurningStability",
                NotValueField<C>(&CarModel::SpeedTurningStability, kTurningStabilityPole,
                                 "must not be 21 (the car model divides by 21 minus it)"))
        .custom("AxleDistanceCorrection", NonZeroField<C>(&CarModel::AxleDistanceCorrection))
        .field("Brake", &CarModel::Brake)
        .field("AxleFront", &CarModel::AxleFront)
        .field("AxleRear", &CarModel::AxleRear)
        .field("Engine", &CarModel::Engine);
  }

  // The smoothed steering: toward the input at SteerSpeed while |input| > threshold,
  // else back toward 0 at SteerAdjustSpeed without crossing it.
  float SmoothSteering(float input, float frameTime, float threshold = 0.01f) const;
  // The steering range at the model's speed: full at rest, none from SpeedSteerCorrection up.
  float SpeedAdjustedSteering(float steer) const;

  // What the tyres give this step, in the car frame (x forward, z sideways).
  struct TireStepInput {
    float forward = 0, sideways = 0;          // local velocity
    float accelForward = 0, accelSide = 0;   // last step's local acceleration
    float bodySpeed = 0;                      // length of the body velocity (the engine's RPM)
    float mass = 1;
    float gravityY = -9.81f;
    bool lateralToRight = true;  // which side the lateral load goes to (the rig's is the other)
  };
  struct TireStepResult {
    float forwardForce = 0, sideForce = 0, yawTorque = 0;
  };
  // Load transfer, slip angles, brake, drive, grip and tyre forces; writes the
  // axles' and tyres' fields and activeThrottle. Needs both axles and the engine.
  TireStepResult TireForces(const TireStepInput& in);
  // The yaw rate gains torque / Inertia over the step, and drops to 0 when slow
  // and straight or when the body barely moves (bodySpeed before the step).
  void YawRateStep(float yawTorque, float bodySpeed, float fixedTime);
  bool HasParts() const;
  // Front left, front right, rear left, rear right; needs both axles.
  void Tires(Tire* (&out)[4]) const;
  // Where the centre-of-gravity marker heads: toward the tyres loaded above their resting
  // weight, `at` holding each tyre's position in Tires order; normalised, x within -0.6..0.6.
  engine::Vec3 LoadedTyresPoint(const engine::Vec3 (&at)[4]) const;
  // Why the model cannot run (a missing part, a zero wheel base, track or inertia); null when it can.
  const char* GeometryProblem() const;
};

// +1 for x >= 0, else -1.
inline float SignOf(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

}  // namespace gameplay
