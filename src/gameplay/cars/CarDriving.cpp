/*
 * Turns controls and angles into throttle, steering and brake values, keeping no state of its own:
 * results go out by return value or reference, and the reverse timers live in the caller's
 * ReverseState. Angles are in degrees and positive steer means left. For a computer driver,
 * AngleDifference yields the kind of angle that SteerBand and CheckReverseState take, with 0
 * meaning on target.
 */
#include "gameplay/cars/CarDriving.h"

#include <algorithm>
#include <cmath>

namespace gameplay {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float p, float q, float t) { return p + (q - p) * Clamp01(t); }
float Wrap360(float deg) {
  float a = std::fmod(deg, 360.0f);
  if (a < 0) a += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360, which would break the range below
  // 360.
  return a >= 360.0f ? 0.0f : a;
}
}  // namespace

CarDriving::Inputs CarDriving::PlayerInput(const PlayerControls& c) {
  Inputs in;
  in.Throttle = c.vertical;
  if (c.gas) in.Throttle = 1;
  else if (c.back) in.Throttle = -1;
  // Negated so that a stick pushed to the positive side steers like keyD.
  in.steerInput = -c.joystickX;
  if (c.keyA || c.turnLeft) in.steerInput = 1;
  else if (c.keyD || c.turnRight) in.steerInput = -1;
  in.EBrake = c.keySpace || c.brake ? 1.0f : 0.0f;
  return in;
}

float CarDriving::RoundToNearest90(float value) {
  float n = std::nearbyint(std::fabs(value) / 90.0f);  // the default rounding goes to even
  return (value >= 0 ? 1.0f : -1.0f) * n * 90.0f;
}

// Yaw 350 and wheel 10 give -340, whose nearest grid angle is -360; the remaining -20 is clamped
// to -1. The jump at 360 does no harm, as full turns lie on the grid too.
float CarDriving::HelperRotate(float yawDeg, float wheelDeg, float& worldRotation, float& nearestAngle) {
  worldRotation = Wrap360(wheelDeg) - Wrap360(yawDeg);
  nearestAngle = RoundToNearest90(worldRotation);
  return std::clamp(nearestAngle - worldRotation, -1.0f, 1.0f);
}

float CarDriving::AngleDifference(const engine::Vec3& car, const engine::Vec3& target, float carYawDeg,
                                  float& ANGLE) {
  ANGLE = std::atan2(-(target.z - car.z), target.x - car.x) * engine::kRad2Deg;
  float a = Wrap360(ANGLE - carYawDeg);
  if (a > 180.0f) a -= 360.0f;
  // The shift makes the range -90 to 270; SteerBand folds values above 180 back by a full turn.
  return a + 90.0f;
}

void CarDriving::SteerBand(float angleDifference, float frameTime, float& steerInput, float& Throttle) {
  // The large factor turns the blends below into switches: at a 0.016 s frame, 3 degrees off gives
  // 0.5 x 160, clamped to 1 by Lerp, so steering is 0, while 10 degrees off gives full lock.
  auto t = [frameTime](float x) { return frameTime * 10000.0f * Clamp01(x); };
  float a = angleDifference;
  if (a < 0) {
    if (a < -180.0f) a += 360.0f;
    steerInput = Lerp(1.0f, 0.0f, t((a + 6.0f) / 6.0f));
  } else {
    if (a > 180.0f) a -= 360.0f;
    steerInput = Lerp(-1.0f, 0.0f, t((a - 6.0f) / -6.0f));
  }
  Throttle = Lerp(0.1f, 0.3f, t((a + 5.0f) / 5.0f));
}

// Each side of 90 degrees resets the other side's timer, so the target must stay there without a
// break. With reverseDelay 1, braking starts after 1 s and reversing after 1.2 s.
void CarDriving::CheckReverseState(float angleDifference, float frameTime, float reverseDelay, float forwardDelay,
                                   ReverseState& s) {
  if (std::fabs(angleDifference) > 90.0f) {
    s.reverseTimer += frameTime;
    s.forwardTimer = 0;
    if (!s.isReversing && s.reverseTimer > reverseDelay) {
      s.EBrake = 1;
      if (s.reverseTimer > reverseDelay + 0.2f) {
        s.EBrake = 0;
        s.isReversing = true;
        s.reverseTimer = 0;
      }
    }
  } else {
    s.forwardTimer += frameTime;
    s.reverseTimer = 0;
    if (s.isReversing && s.forwardTimer > forwardDelay) {
      s.EBrake = 1;
      if (s.forwardTimer > forwardDelay + 0.2f) {
        s.isReversing = false;
        s.EBrake = 0;
        s.forwardTimer = 0;
      }
    }
  }
}

float CarDriving::YawDegrees(const engine::Quat& rotation) {
  // The nose is the body's up axis; heading h is its direction in the ground plane, and the yaw is 90 - h.
  engine::Vec3 nose = engine::Up(rotation);
  // A nose along +x has heading 0 and yaw 90; along +z it has heading 90 and yaw 0.
  float h = std::atan2(nose.z, nose.x) * engine::kRad2Deg;
  return Wrap360(90.0f - h);
}

}  // namespace gameplay
