/*
 * Checks the arithmetic behind steering and throttle with tables of inputs and expected results,
 * without a scene or a body. Part of it covers the player's controls and the assist that squares
 * the car to a 90 degree grid. The rest covers driving toward a target, where an angle becomes a
 * steer and a throttle and, when the target stays behind, a timed switch to reverse. The timers
 * live in a state object passed in by the caller, so the order and length of the calls matter
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/cars/CarDriving.h"

using namespace engine;
using gameplay::CarDriving;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

TEST(CarDriving, PlayerInputPrecedence) {
  using C = CarDriving::PlayerControls;
  struct Case {
    C controls;
    float throttle, steer, ebrake;
    const char* what;
  } cases[] = {
      {{}, 0, 0, 0, "nothing held"},
      {{.vertical = 0.4f, .joystickX = 0.25f}, 0.4f, -0.25f, 0, "axis and joystick (right gives negative steer)"},
      {{.vertical = -0.5f, .gas = true}, 1, 0, 0, "gas beats the axis"},
      {{.gas = true, .back = true}, 1, 0, 0, "gas and back together: gas"},
      {{.vertical = 0.7f, .back = true}, -1, 0, 0, "back alone"},
      {{.joystickX = 0.9f, .turnLeft = true}, 0, 1, 0, "turn-left beats the joystick"},
      {{.turnLeft = true, .turnRight = true}, 0, 1, 0, "both turn buttons: left"},
      {{.keyD = true}, 0, -1, 0, "the key D"},
      {{.keyA = true, .turnRight = true}, 0, 1, 0, "the key A beats turn-right"},
      {{.keySpace = true}, 0, 0, 1, "Space is the emergency brake"},
      {{.brake = true}, 0, 0, 1, "so is the brake button"},
  };
  for (const Case& c : cases) {
    CarDriving::Inputs in = CarDriving::PlayerInput(c.controls);
    EXPECT_FLOAT_EQ(in.Throttle, c.throttle) << c.what;
    EXPECT_FLOAT_EQ(in.steerInput, c.steer) << c.what;
    EXPECT_FLOAT_EQ(in.EBrake, c.ebrake) << c.what;
  }
}

TEST(CarDriving, RoundToNearest90GoesToEvenOnHalves) {
  struct Case {
    float in, out;
  } cases[] = {{135, 180}, {45, 0}, {-100, -90}, {-135, -180}, {225, 180}, {0, 0}, {44.9f, 0}, {-45.1f, -90}, {359, 360}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CarDriving::RoundToNearest90(c.in), c.out) << c.in;
}

TEST(CarDriving, AssistTurnsOntoTheGrid) {
  struct Case {
    float yaw, wheel, world, nearest, steer;
  } cases[] = {
      {30, 0, -30, 0, 1},       // turned 30 degrees off the grid: full steer back
      {0, 0, 0, 0, 0},          // on the grid
      {90.5f, 0, -90.5f, -90, 0.5f},
      {0, 359.5f, 359.5f, 360, 0.5f},  // the wheel a half degree off centre
      {200, 0, -200, -180, 1},
  };
  for (const Case& c : cases) {
    float world = 0, nearest = 0;
    // The world angle is the wheel angle less the yaw, and the steer is the nearest grid angle
    // less the world angle, limited to 1: 0 - 90.5 = -90.5 rounds to -90, which leaves 0.5, while
    // -200 rounds to -180, which leaves 20 and so 1.
    float steer = CarDriving::HelperRotate(c.yaw, c.wheel, world, nearest);
    EXPECT_FLOAT_EQ(world, c.world) << c.yaw << " " << c.wheel;
    EXPECT_FLOAT_EQ(nearest, c.nearest) << c.yaw << " " << c.wheel;
    EXPECT_NEAR(steer, c.steer, 1e-4f) << c.yaw << " " << c.wheel;
  }
}

// A target to the left has the larger bearing and so gives a negative result. The result is not
// folded into -180..180: in the last row 0 - 179.43 comes back a full turn higher, as 180.57.
TEST(CarDriving, AngleDifferenceIsHeadingMinusBearing) {
  // Heading h (nose along (cos h, 0, sin h)) has yaw 90 - h.
  struct Case {
    float headingDeg;
    Vec3 target;
    float difference;
  } cases[] = {
      {0, {10, 0, 0}, 0},                // dead ahead
      {0, {10, 0, std::tan(10 * kDeg2Rad) * 10}, -10},  // 10 degrees to the left
      {0, {10, 0, -std::tan(10 * kDeg2Rad) * 10}, 10},  // 10 to the right
      {90, {0, 0, 5}, 0},
      {90, {0, 0, -5}, 180},             // behind
      {0, {-10, 0, 0.1f}, 180.57294f},  // behind, a little to the left: beyond 180 before the band folds it
  };
  for (const Case& c : cases) {
    float ANGLE = 0;
    float yaw = std::fmod(90.0f - c.headingDeg + 360.0f, 360.0f);
    EXPECT_NEAR(CarDriving::AngleDifference({0, 0, 0}, c.target, yaw, ANGLE), c.difference, 0.01f) << c.headingDeg;
  }
  // The yaw of a flat body from its creation rotation.
  for (float h : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, 300.0f})
    EXPECT_NEAR(CarDriving::YawDegrees(Euler(90.0f, 0.0f, h - 90.0f)), std::fmod(90.0f - h + 360.0f, 360.0f), 1e-3f)
        << h;
}

// Steering and slowing have different edges: -5 already slows but does not steer, -6 does both,
// and 6 steers without slowing.
TEST(CarDriving, SteerBandAndThrottleLevels) {
  struct Case {
    float difference, steer, throttle;
    const char* what;
  } cases[] = {
      {-10, 1, 0.1f, "10 degrees to the left: full lock left, slowed"},
      {10, -1, 0.3f, "10 to the right: full lock right, not slowed"},
      {3, 0, 0.3f, "inside the band"},
      {-3, 0, 0.3f, "inside the band on the other side"},
      {-6, 1, 0.1f, "6 degrees is already full lock"},
      {-5, 0, 0.1f, "within 6 but at the slow-down's edge"},
      {6, -1, 0.3f, "6 to the right"},
      {200, 0, 0.1f, "beyond 180 counts from the other side"},
  };
  for (const Case& c : cases) {
    // Both start at 0.5, which no row expects, so a value that SteerBand leaves unset shows up.
    float steer = 0.5f, throttle = 0.5f;
    CarDriving::SteerBand(c.difference, kFrame, steer, throttle);
    EXPECT_FLOAT_EQ(steer, c.steer) << c.what;
    EXPECT_FLOAT_EQ(throttle, c.throttle) << c.what;
  }
}

TEST(CarDriving, ReverseTimersBrakeThenBackUpThenBrakeThenForward) {
  CarDriving::ReverseState s;
  // A step of 0.03 jumps over both limits, from 0.48 to 0.51 and from 0.69 to 0.72, so rounding in
  // the summed time cannot decide on which side a check falls.
  const float step = 0.03f;  // 16 steps 0.48 s, 17 steps 0.51 s, 23 steps 0.69 s, 24 steps 0.72 s
  auto run = [&](float difference, int steps) {
    for (int i = 0; i < steps; ++i) CarDriving::CheckReverseState(difference, step, 0.5f, 0.5f, s);
  };
  run(150, 16);
  EXPECT_FLOAT_EQ(s.EBrake, 0) << "0.48 s behind: not yet";
  run(150, 1);
  EXPECT_FLOAT_EQ(s.EBrake, 1) << "past 0.5 s: the emergency brake";
  EXPECT_FALSE(s.isReversing);
  run(150, 6);
  EXPECT_FLOAT_EQ(s.EBrake, 1) << "0.69 s: still braking";
  EXPECT_FALSE(s.isReversing);
  run(150, 1);
  EXPECT_FLOAT_EQ(s.EBrake, 0) << "past 0.7 s: released";
  EXPECT_TRUE(s.isReversing);
  EXPECT_FLOAT_EQ(s.reverseTimer, 0);
  run(150, 60);
  EXPECT_TRUE(s.isReversing) << "stays reversing while the target is behind";
  EXPECT_FLOAT_EQ(s.EBrake, 0);

  run(-20, 16);
  EXPECT_TRUE(s.isReversing);
  EXPECT_FLOAT_EQ(s.EBrake, 0);
  run(-20, 1);
  EXPECT_FLOAT_EQ(s.EBrake, 1) << "ahead for more than 0.5 s: brake";
  EXPECT_TRUE(s.isReversing);
  run(-20, 7);
  EXPECT_FALSE(s.isReversing) << "past 0.7 s: forward again";
  EXPECT_FLOAT_EQ(s.EBrake, 0);
  EXPECT_FLOAT_EQ(s.forwardTimer, 0);

  // A target that flickers behind and ahead restarts each timer.
  CarDriving::ReverseState f;
  // One step of 0.3 s is below the 0.5 s limit, but the 20 steps behind add up to 6 s, so a timer
  // that did not restart would trip.
  for (int i = 0; i < 40; ++i) CarDriving::CheckReverseState(i % 2 ? 120.0f : 0.0f, 0.3f, 0.5f, 0.5f, f);
  EXPECT_FALSE(f.isReversing);
  EXPECT_FLOAT_EQ(f.EBrake, 0);
  // Exactly 90 off is not behind.
  CarDriving::ReverseState e;
  for (int i = 0; i < 40; ++i) CarDriving::CheckReverseState(-90.0f, 0.1f, 0.5f, 0.5f, e);
  EXPECT_FALSE(e.isReversing);
}

}  // namespace
