/*
 * Computes steering, tyre loads and the resulting forces for a car with two axles and rear drive.
 * TireForces works from the body's velocity and last step's acceleration, writes the tyres and
 * axles as it goes, and returns forces and a yaw torque, which YawRateStep can turn into the yaw
 * rate that the next TireForces reads. The parts are used unchecked there, so GeometryProblem
 * should have returned null first. The steering helpers only return values; storing them is up to
 * the caller.
 */
#include "gameplay/cars/CarModel.h"

#include <algorithm>
#include <cmath>

#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Math.h"

namespace gameplay {

// From 0.5, full input over 0.02 s at SteerSpeed 2.5 gives 0.55; released at SteerAdjustSpeed 1,
// it gives 0.48. The max and min with 0 stop the return at centre instead of swinging past it.
float CarModel::SmoothSteering(float input, float frameTime, float threshold) const {
  float d = SteerDirection;
  if (std::fabs(input) > threshold) return engine::Clamp(d + frameTime * input * SteerSpeed, -1.0f, 1.0f);
  float step = frameTime * SteerAdjustSpeed;
  if (d > 0.0f) return std::max(d - step, 0.0f);
  if (d < 0.0f) return std::min(d + step, 0.0f);
  return 0.0f;
}

float CarModel::SpeedAdjustedSteering(float steer) const {
  // Above SpeedSteerCorrection the factor would turn the wheels the other way.
  float factor = engine::Clamp01(1.0f - AbsoluteVelocity / SpeedSteerCorrection);
  return steer * factor;
}

bool CarModel::HasParts() const {
  return AxleFront && AxleRear && Engine && AxleFront->TireLeft && AxleFront->TireRight && AxleRear->TireLeft &&
         AxleRear->TireRight;
}

// TireForces relies on this order: indices below 2 are front, even ones are left.
void CarModel::Tires(Tire* (&out)[4]) const {
  out[0] = AxleFront->TireLeft.get();
  out[1] = AxleFront->TireRight.get();
  out[2] = AxleRear->TireLeft.get();
  out[3] = AxleRear->TireRight.get();
}

engine::Vec3 CarModel::LoadedTyresPoint(const engine::Vec3 (&at)[4]) const {
  Tire* tires[4];
  Tires(tires);
  float sum = 0;
  engine::Vec3 acc(0.0f);
  for (int i = 0; i < 4; ++i) {
    // Only load above rest counts, so excesses of 300 and 100 weigh their tyres' positions 3 to 1,
    // and a lightened tyre does not push the point away.
    float e = std::max(tires[i]->ActiveWeight - tires[i]->RestingWeight, 0.0f);
    acc += e * at[i];
    sum += e;
  }
  if (!(sum > 0.0f)) return engine::Vec3(0.0f);
  engine::Vec3 p = acc / sum;
  float len = glm::length(p);
  p = len > 0.00001f ? p / len : engine::Vec3(0.0f);
  // Clamped after normalising, so the result can be shorter than 1: (1, 0, 0) becomes (0.6, 0, 0).
  p.x = engine::Clamp(p.x, -0.6f, 0.6f);
  return p;
}

const char* CarModel::GeometryProblem() const {
  if (!HasParts()) return "it lacks an axle, a tyre or the engine";
  // NaN compares unequal to 0, so the finite test is what catches it; NaN and infinity get the
  // same message as 0.
  if (!(WheelBase != 0.0f) || !std::isfinite(WheelBase)) return "its wheel base is 0";
  if (!(TrackWidth != 0.0f) || !std::isfinite(TrackWidth)) return "its track width is 0";
  if (!(Inertia != 0.0f) || !std::isfinite(Inertia)) return "its inertia is 0";
  if (!(kTurningStabilityPole - SpeedTurningStability != 0.0f)) return "its SpeedTurningStability is 21";
  return nullptr;
}

void CarModel::YawRateStep(float yawTorque, float bodySpeed, float fixedTime) {
  AngularVelocity += yawTorque / Inertia * fixedTime;
  // Metres per second to km/h: 0.2 becomes 0.72, which is under the limit and stops the turning,
  // including what this step's torque just added.
  float kmh = bodySpeed * 18.0f / 5.0f;
  if ((AbsoluteVelocity < 1.0f && std::fabs(SteerAngle) < 0.05f) || kmh < 0.75f) AngularVelocity = 0;
}

CarModel::TireStepResult CarModel::TireForces(const TireStepInput& in) {
  Axle& front = *AxleFront;
  Axle& rear = *AxleRear;
  Tire* tires[4];
  Tires(tires);
  const float m = in.mass, g = in.gravityY;

  // Load moves with last step's acceleration: backwards and to the outside.
  float lon = WeightTransfer * in.accelForward * CGHeight / WheelBase;
  float lat = CGHeight * WeightTransfer * in.accelSide / TrackWidth * 20.0f;
  // Gravity is negative, so the ratio terms come out positive. With mass 1000, g -9.81, both
  // ratios 0.5 and lon 0.2, the front gets 4705 and the rear 5105: load moves, but the sum stays
  // 9810.
  float wf = m * (-front.WeightRatio * g - lon);
  float wr = m * (lon - rear.WeightRatio * g);
  float side = in.lateralToRight ? 1.0f : -1.0f;
  tires[0]->ActiveWeight = wf - side * lat;
  tires[1]->ActiveWeight = wf + side * lat;
  tires[2]->ActiveWeight = wr - side * lat;
  tires[3]->ActiveWeight = wr + side * lat;

  // The ends of a turning body swing in opposite directions, hence the minus sign at the rear.
  tires[0]->AngularVelocity = tires[1]->AngularVelocity = front.DistanceToCG * AngularVelocity;
  tires[2]->AngularVelocity = tires[3]->AngularVelocity = -rear.DistanceToCG * AngularVelocity;

  float absForward = std::fabs(in.forward);
  // The absolute speed keeps the angle within a quarter turn when reversing, and the sign flips
  // the steering's share instead. Driving straight with SteerAngle 0.1 gives a slip of -0.1
  // forwards and +0.1 backwards.
  front.SlipAngle = std::atan2(in.sideways + front.AngularVelocity(), absForward) - SignOf(in.forward) * SteerAngle;
  rear.SlipAngle = std::atan2(in.sideways + rear.AngularVelocity(), absForward);

  float brake = std::min(Brake * BrakePower + EBrake * EBrakePower, BrakePower);

  gameplay::Engine& e = *Engine;
  activeThrottle = Throttle * e.GetTorqueAtSpeed(in.bodySpeed) * (e.GearRatio() * e.EffectiveGearRatio());
  // Torque over radius is a force, which is why it can be added straight into forwardForce below.
  // Only the rear tyres are driven.
  tires[2]->Torque = activeThrottle / tires[2]->Radius;
  tires[3]->Torque = activeThrottle / tires[3]->Radius;

  // With the default ratios, a full EBrake cuts front grip from 2.5 to 2.25 but rear grip to 1.0,
  // so the rear lets go first.
  float gripFront = TotalTireGripFront * (1.0f - EBrake * (1.0f - EBrakeGripRatioFront));
  float gripRear = TotalTireGripRear * (1.0f - EBrake * (1.0f - EBrakeGripRatioRear));
  tires[0]->Grip = tires[1]->Grip = gripFront;
  tires[2]->Grip = tires[3]->Grip = gripRear;
  for (int i = 0; i < 4; ++i) {
    bool isFront = i < 2;
    float stiffness = isFront ? CornerStiffnessFront : CornerStiffnessRear;
    float slip = isFront ? front.SlipAngle : rear.SlipAngle;
    // The force opposes the slip and scales with load. At the rear, slip 0.3 x stiffness 5.2 asks
    // for 1.56, within the normal grip of 2.5 but cut to 1.0 under a full EBrake.
    tires[i]->FrictionForce = tires[i]->ActiveWeight * engine::Clamp(-stiffness * slip, -tires[i]->Grip, tires[i]->Grip);
  }

  TireStepResult r;
  float lz = in.sideways, lx = in.forward;
  r.sideForce = -RollingResistance * lz - AirResistance * lz * std::fabs(lz) + std::cos(SteerAngle) * front.FrictionForce() +
                rear.FrictionForce();
  // Less sideways bite at speed.
  const float stability = kTurningStabilityPole - SpeedTurningStability;
  // By default the divisor is 21 - 10 = 11, so the factor is about 1 where this branch begins,
  // without a jump, and 2 at a velocity of 21.
  if (AbsoluteVelocity > 10.0f && stability != 0.0f) r.sideForce = r.sideForce * (AbsoluteVelocity + 1.0f) / stability;
  r.forwardForce = rear.Torque() - brake * SignOf(lx) - RollingResistance * lx - AirResistance * lx * std::fabs(lx);
  // Front and rear forces turn the body opposite ways, each with its distance to the centre of
  // gravity as lever; equal products cancel out.
  r.yawTorque = front.FrictionForce() * front.DistanceToCG - rear.FrictionForce() * rear.DistanceToCG;
  return r;
}

}  // namespace gameplay
