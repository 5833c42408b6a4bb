#pragma once
// The car's input rules as plain functions of the values they read: the
// player's keys and buttons, the steering assist, the AI's steer band and its
// timed reverse manoeuvre. CarController feeds them its fields every frame.
#include "platform/engine/Math.h"

namespace gameplay {

struct CarDriving {
  // What the driver's controls hold this frame.
  struct PlayerControls {
    float vertical = 0;         // input axis "Vertical"
    float joystickX = 0;        // steering joystick, horizontal
    bool keyA = false, keyD = false, keySpace = false;
    bool turnLeft = false, turnRight = false, gas = false, back = false, brake = false;
  };
  struct Inputs {
    float Throttle = 0, steerInput = 0, EBrake = 0;
  };
  // Gas beats back, left beats right; the held buttons beat the axis and the joystick.
  static Inputs PlayerInput(const PlayerControls& c);

  // sign(v) x n x 90, n the nearest integer to |v| / 90, halves to the even one.
  static float RoundToNearest90(float value);
  // Steers the front wheels back onto the 90 degree grid: yaw and wheel in degrees.
  static float HelperRotate(float yawDeg, float wheelDeg, float& worldRotation, float& nearestAngle);

  // Heading minus the bearing to the target, from the car's yaw (degrees); also the bearing's ANGLE.
  static float AngleDifference(const engine::Vec3& car, const engine::Vec3& target, float carYawDeg, float& ANGLE);
  // Forward AI: full lock outside a 6 degree band, a slow-down when turning toward positive steer.
  static void SteerBand(float angleDifference, float frameTime, float& steerInput, float& Throttle);

  struct ReverseState {
    bool isReversing = false;
    float reverseTimer = 0, forwardTimer = 0;
    float EBrake = 0;
  };
  // The timed manoeuvre: brake, then back up while the target stays behind; brake, then forward.
  static void CheckReverseState(float angleDifference, float frameTime, float reverseDelay, float forwardDelay,
                                ReverseState& s);

  // The car's yaw in degrees, 0..360, for a body lying flat with its nose along its up axis.
  static float YawDegrees(const engine::Quat& rotation);
};

}  // namespace gameplay
