/*
 * Checks the numbers of the car model piece by piece: the engine's torque and gears, the steering
 * filter, the tyre step, the hover and the checks at load. The plain parts run on bare objects,
 * while the CarStep tests spawn a real car, clear its motion state and set the fields that the
 * next call reads. Some of them call a model method directly, others let the simulation step so
 * that the rays and the body take part. The load test alters copies of the car templates and
 * expects validation to refuse them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CarFixture.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/CarModel.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "support/ContentFixture.h"

namespace cartest {
namespace {

using gameplay::CarController;
using gameplay::CarModel;

TEST(CarEngine, TorqueCurveAndRpm) {
  gameplay::Engine e;
  struct Case {
    float rpm, torque;
  };
  // The default curve over 2.5: 40, 112, 130, 168, 184, 136, 120, 40.
  for (Case c : {Case{0, 40}, Case{50, 76}, Case{100, 112}, Case{450, 160}, Case{600, 120}, Case{650, 80},
                 Case{699, 40.8f}, Case{700, 120}, Case{1000, 120}}) {
    SCOPED_TRACE(c.rpm);
    // Between points 100 RPM apart the curve is read linearly: 450 lies halfway between 184 and
    // 136, which gives 160. From 700 up the result is a flat 120, so it jumps there from about 40.
    EXPECT_NEAR(e.GetTorque(c.rpm), c.torque, 1e-3f);
  }
  // RPM = speed x 15 / (2 pi / 60) x gear x final drive, within 0..1000.
  e.CurrentGear = 5;
  EXPECT_NEAR(e.GetRPM(1.0f), 15.0f / 0.10471976f * 0.79f * 4.2f, 1e-2f);
  e.CurrentGear = 0;
  EXPECT_EQ(e.GetRPM(5.0f), 1000.0f) << "a speed past the limit gives exactly 1000";
  EXPECT_EQ(e.GetRPM(0.0f), 0.0f);
}

TEST(CarEngine, TheGearboxShiftsOnceAFrameWithinTheGears) {
  gameplay::Engine e;
  struct Case {
    const char* name;
    int gear;
    float speed;
    int after;
  };
  const Case cases[] = {
      {"top gear at high RPM stays", 5, 20.0f, 5},
      {"first gear at rest stays", 0, 0.0f, 0},
      {"far too fast for first: one step up only", 0, 50.0f, 1},
      {"far too slow for fourth: one step down only", 4, 0.0f, 3},
      {"inside the band: no shift", 2, 0.25f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gear is set anew for each row because a call moves it by at most one; a bigger change
    // takes further frames.
    e.CurrentGear = c.gear;
    e.UpdateAutomaticTransmission(c.speed);
    EXPECT_EQ(e.CurrentGear, c.after);
  }
  e.CurrentGear = 5;
  e.ShiftUp();
  EXPECT_EQ(e.CurrentGear, 5);
  e.CurrentGear = 0;
  e.ShiftDown();
  EXPECT_EQ(e.CurrentGear, 0);
}

TEST(CarSteering, SmoothingAndTheSpeedLimit) {
  CarModel m;
  m.SteerDirection = 0.5f;
  EXPECT_NEAR(m.SmoothSteering(1, 0.1f), 0.75f, 1e-6f);   // + 0.1 x 1 x 2.5
  EXPECT_NEAR(m.SmoothSteering(-1, 1.0f), -1.0f, 1e-6f);  // clamped
  // SmoothSteering returns the new value without storing it, so this call starts from 0.5 again;
  // had the one before stored its -1, the result here would be -0.8.
  EXPECT_NEAR(m.SmoothSteering(0, 0.2f), 0.3f, 1e-6f);    // back toward 0 at 1 per second
  EXPECT_EQ(m.SmoothSteering(0.005f, 1.0f), 0.0f) << "a small input returns to 0 and does not cross it";
  m.SteerDirection = 0;
  EXPECT_EQ(m.SmoothSteering(0, 0.2f), 0.0f);
  struct Case {
    float speed, factor;
  };
  for (Case c : {Case{0, 1}, Case{150, 0.5f}, Case{300, 0}, Case{600, 0}}) {
    SCOPED_TRACE(c.speed);
    m.AbsoluteVelocity = c.speed;
    // The factor is 1 - speed / 300, held at 0: 150 gives 0.5, and 600 would give -1 without the
    // limit.
    EXPECT_NEAR(m.SpeedAdjustedSteering(1), c.factor, 1e-6f) << "never below 0: the wheels do not turn the other way";
  }
}

// The owner's tyre step on a shipped car, fed values by hand.
class CarStep : public CarMatch {
 protected:
  void SetUp() override {
    Start(1);
    car = Spawn(0, "Car_Sedan", engine::Vec3(0, 0.3f, 0), 0);
    ASSERT_NE(car, nullptr);
    mc->Step(2);
    // The steps above have already run the model, so its state is cleared to let each test's own
    // values decide the result.
    car->LocalAcceleration = engine::Vec3(0.0f);
    car->AngularVelocity = 0;
    car->AbsoluteVelocity = 0;
  }
  float mass() const { return car->_rigidbody->mass(); }
  CarController* car = nullptr;
};

TEST_F(CarStep, TheHandBrakeCutsTheGripAndBrakesAtItsPower) {
  car->Throttle = 0;
  car->EBrake = 1;
  car->dotForward = 5;
  car->CarPhysicStep(engine::Vec3(5, 0, 0), mass(), -9.81f, 0.02f);
  EXPECT_NEAR(car->AxleRear->TireLeft->Grip, 2.5f * 0.4f, 1e-6f);
  EXPECT_NEAR(car->AxleFront->TireRight->Grip, 2.5f * 0.9f, 1e-6f);
  // Forward: brake min(5000, 12000) against the motion, rolling and air drag, no drive.
  float fx = -5000.0f - 8.0f * 5 - 2.5f * 25;
  // Rolling adds 8 x 5 = 40 and air 2.5 x 25 = 62.5 to the hand brake's 5000, so the force is
  // -5102.5.
  EXPECT_NEAR(car->LocalAcceleration.x, fx / mass(), 1e-4f);
  car->Brake = 1;
  car->CarPhysicStep(engine::Vec3(5, 0, 0), mass(), -9.81f, 0.02f);
  EXPECT_NEAR(car->LocalAcceleration.x, (-12000.0f - 8.0f * 5 - 2.5f * 25) / mass(), 1e-4f)
      << "the total brake force is capped at BrakePower";
}

TEST_F(CarStep, ATurningStabilityOf21SetInCodeStopsTheModelRatherThanDividingByZero) {
  // The damping at speed divides by 21 minus this value, so 21 gives a zero divisor. Validation
  // refuses it in content, but code can still set the field on a spawned car.
  car->SpeedTurningStability = 21;
  car->AbsoluteVelocity = 15;  // fast: the damping would apply
  car->Throttle = 1;
  car->CarPhysicStep(engine::Vec3(15, 0, 3), mass(), -9.81f, 0.02f);
  EXPECT_TRUE(std::isfinite(car->LocalAcceleration.z)) << "no infinite side force";
  EXPECT_FALSE(mc->With(0, [&] { return car->ModelUsable(); }));
  EXPECT_TRUE(mc->client(0).log().Contains("SpeedTurningStability is 21"));
}

TEST_F(CarStep, TheHoldRuleStopsACarThatIsNotDrivingForward) {
  struct Case {
    const char* name;
    float dotForward, throttle;
    bool held;
  };
  const Case cases[] = {
      {"creeping forward below 0.1 without throttle", 0.05f, 0, true},
      {"rolling backwards without throttle", -2.0f, 0, true},
      {"rolling forward", 2.0f, 0, false},
      {"creeping with throttle", 0.05f, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->Throttle = c.throttle;
    car->EBrake = 0;
    car->dotForward = c.dotForward;
    car->AngularVelocity = 1;
    car->SteerAngle = 0.5f;
    engine::Vec3 v = car->CarPhysicStep(engine::Vec3(c.dotForward, -0.5f, 0.3f), mass(), -9.81f, 0.02f);
    EXPECT_EQ(v.y, -0.5f) << "the vertical speed is the hover's";
    if (c.held) {
      EXPECT_EQ(v.x, 0);
      EXPECT_EQ(v.z, 0);
      EXPECT_EQ(car->AbsoluteVelocity, 0);
      EXPECT_EQ(car->LocalAcceleration.x, 0);
    } else {
      EXPECT_NE(v.x, 0);
    }
  }
}

// The pull is the strength 2 times the inverse of the distance: 1 / 0.2 gives 5. At a distance of
// 0.01 the inverse would be 100, so the cap of 50 holds, and the same cap covers a distance of 0,
// where the inverse has no finite value.
TEST_F(CarStep, HoverPullIsCappedAtFiftyTimesItsStrength) {
  EXPECT_FLOAT_EQ(car->HoverAcceleration(0.0f, 0.2f), 2.0f * 5.0f);
  EXPECT_FLOAT_EQ(car->HoverAcceleration(0.19f, 0.2f), 2.0f * 50.0f) << "within 0.02 of the body";
  EXPECT_FLOAT_EQ(car->HoverAcceleration(0.2f, 0.2f), 2.0f * 50.0f) << "level with the body";
}

TEST_F(CarStep, ABodyWhoseRaysMissGetsNoHoverAndNoTyres) {
  CarController* high = Spawn(0, "Car_Van", engine::Vec3(30, 40, 0), 90);
  ASSERT_NE(high, nullptr);
  mc->Step(1);
  // The velocity is cleared after the first step so that what is read after the next one comes
  // from that step alone.
  high->_rigidbody->SetVelocity(engine::Vec3(0.0f));
  high->Throttle = 1;
  mc->Step(1);
  EXPECT_FALSE(high->_isGround);
  engine::Vec3 shadow = high->shadowSprite->transform().position() - high->transform().position();
  EXPECT_NEAR(shadow.x, -0.05f, 1e-4f);
  EXPECT_NEAR(shadow.y, 0.02f, 1e-4f);
  EXPECT_NEAR(shadow.z, 0.05f, 1e-4f);
  engine::Vec3 v = high->_rigidbody->velocity();
  EXPECT_NEAR(v.x, 0, 1e-5f) << "no tyre model in the air";
  EXPECT_LT(v.y, -0.1f) << "only gravity";
}

TEST_F(CarStep, ACarOnTheGroundHoversAndItsShadowSitsUnderIt) {
  mc->Step(120);
  EXPECT_TRUE(car->_isGround);
  float y = car->transform().position().y;
  // At rest the pull 2 / distance equals gravity, and 2 / 9.81 is about 0.204, which the two
  // limits enclose.
  EXPECT_GT(y, 0.15f);
  EXPECT_LT(y, 0.25f) << "hover 2 against gravity holds the body about 0.2 up";
  engine::Vec3 shadow = car->shadowSprite->transform().position();
  EXPECT_NEAR(shadow.y, y + 0.02f - car->closestDistance, 1e-4f);
  EXPECT_NEAR(shadow.y, 0.02f, 0.01f) << "on the road";
}

TEST_F(CarStep, TheMarkerLeansTowardTheLoadedWheelsAndTheHeadingTakesImpactSpin) {
  // Loaded toward the front left with a strong acceleration: 10 % of the way to that direction.
  gameplay::Tire* fl = car->AxleFront->TireLeft.get();
  for (gameplay::Tire* t : {car->AxleFront->TireLeft.get(), car->AxleFront->TireRight.get(),
                            car->AxleRear->TireLeft.get(), car->AxleRear->TireRight.get()})
    t->ActiveWeight = t->RestingWeight;
  // Only this tyre carries more than its resting weight, so it alone sets the direction of the
  // lean.
  fl->ActiveWeight = fl->RestingWeight + 100;
  car->LocalAcceleration = engine::Vec3(3, 0, 0);
  engine::Transform& marker = car->CenterOfGravity->transform();
  marker.SetLocalPosition(engine::Vec3(0, 0, 0.4f));
  car->CenterOfGravityPoint();
  engine::Vec3 lp = fl->transform().localPosition();
  engine::Vec2 dir = glm::normalize(engine::Vec2(lp.x, lp.y));
  // Only the x part is limited, to 0.6 either way; the 0.4 given to z above is dropped at once
  // instead of fading.
  EXPECT_NEAR(marker.localPosition().x, 0.1f * engine::Clamp(dir.x, -0.6f, 0.6f), 1e-5f);
  EXPECT_NEAR(marker.localPosition().y, 0.1f * dir.y, 1e-5f);
  EXPECT_EQ(marker.localPosition().z, 0.0f);
  // A gentle acceleration: back toward the middle.
  car->LocalAcceleration = engine::Vec3(0.5f, 0, 0);
  engine::Vec3 before = marker.localPosition();
  car->CenterOfGravityPoint();
  EXPECT_NEAR(marker.localPosition().x, before.x * 0.9f, 1e-6f);

  // The heading: half the model's yaw rate over the frame, less the body's spin per frame.
  car->HeadingAngle = 1.0f;
  car->AngularVelocity = 2.0f;
  car->_rigidbody->SetAngularVelocity(engine::Vec3(0, 4, 0));
  car->UpdateHeading(0.1f);
  // The model adds 2 x 0.5 x 0.1 = 0.1 and the spin takes off 8 / 400 = 0.02, which gives 1.08.
  // The spin part has no frame time in it.
  EXPECT_NEAR(car->HeadingAngle, 1.0f + 2.0f * 0.5f * 0.1f - 2.0f * 4.0f / 400.0f, 1e-6f);
}

TEST_F(CarStep, SteeringTurnsTheFrontTyresByTheSteerAngle) {
  car->SteerDirection = 0;
  car->AbsoluteVelocity = 0;
  car->IsPlayerControlled = false;  // no assist
  mc->With(0, [&] { car->RotateWheels(1.0f); });
  float dt = mc->scene(0).deltaTime();
  // SteerDirection starts at 0, so one frame of full input gives dt x 2.5. At rest the speed limit
  // leaves that whole, and the angle is 0.75 of it.
  EXPECT_NEAR(car->SteerDirection, dt * 2.5f, 1e-6f);
  EXPECT_NEAR(car->SteerAngle, 0.75f * car->SteerDirection, 1e-6f);
  float z = car->AxleFront->TireLeft->transform().localEulerAngles().z;
  EXPECT_NEAR(z, car->SteerAngle * 57.29578f, 1e-3f);
  EXPECT_NEAR(car->AxleRear->TireLeft->transform().localEulerAngles().z, 0.0f, 1e-4f) << "the rear wheels stay";
}

// A value that makes a divisor of the model 0 is refused when the car loads, naming the car.
TEST(CarContent, ZeroDivisorsAreRefusedAtLoadNamingTheCar) {
  struct Case {
    const char* templ;
    const char* component;
    const char* child;  // "" the root
    const char* field;
    double value;
  };
  const Case cases[] = {
      {"Car_Sedan", "CarController", "", "InertiaScale", 0},
      {"Car_Van", "CarController", "", "AxleDistanceCorrection", 0},
      {"Car_Sports", "CarController", "", "SpeedSteerCorrection", 0},
      {"Car_Muscle", "CarController", "", "TrackWidthDist", 0},
      {"Car_Pickup", "Tire", "AxleRear", "Radius", 0},
      {"TestCar", "TestCarController", "", "InertiaScale", 0},
      {"Car_Hatchback", "CarController", "", "SpeedTurningStability", 21},  // the fast-turn divisor 21 - it
      {"TestCar", "TestCarController", "", "SpeedTurningStability", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templ) + " " + c.field);
    auto content = std::make_shared<engine::Content>(*testsupport::RepoContent());
    // Taken by value, so the edits stay in this copy. obj points into it, at the root or at the
    // first child of the named axle.
    engine::Json t = *content->Template(c.templ);
    engine::Json* obj = &t;
    if (*c.child) {
      for (auto& ch : t["children"])
        if (ch["name"] == c.child) obj = &ch["children"][0];
    }
    bool set = false;
    for (auto& comp : (*obj)["components"])
      if (comp["type"] == c.component) {
        comp[c.field] = c.value;
        set = true;
      }
    ASSERT_TRUE(set);
    content->AddTemplate(c.templ, t, std::string("templates/") + c.templ + ".json");
    std::vector<engine::ContentError> errors;
    EXPECT_FALSE(content->Validate(errors));
    ASSERT_FALSE(errors.empty());
    // Validation may report more than one thing, so the search asks for a single error that names
    // both the car and the field.
    bool named = false;
    for (auto& e : errors)
      if (e.file.find(c.templ) != std::string::npos && e.field.find(c.field) != std::string::npos) named = true;
    EXPECT_TRUE(named) << errors[0].ToString();
  }
}

}  // namespace
}  // namespace cartest
