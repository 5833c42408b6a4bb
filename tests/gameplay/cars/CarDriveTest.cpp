/*
 * Drives cars spawned from the shipped templates on a flat road and checks the motion that
 * results. Each test starts a room, spawns a car, acts on it, lets the simulation run and reads
 * the outcome from the body, the heading or the animator. The driving tests switch waypoint
 * following off, so that only the given input moves the car. The expected top speed comes from a
 * balance of forces.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CarFixture.h"
#include "gameplay/cars/Engine.h"
#include "platform/engine/Animator.h"
#include "platform/physics/Rigidbody.h"

namespace cartest {
namespace {

using gameplay::CarController;
using engine::Vec3;

// Leaves out y, so that the rise and fall of the hover does not count as driving speed.
float Flat(Vec3 v) { return std::hypot(v.x, v.z); }

// Shipped cars on a flat road, driven as their driver would.
class CarDrive : public CarMatch {
 protected:
  CarController* Driven(int i, const char* templ, Vec3 at, float headingDeg) {
    CarController* car = Spawn(i, templ, at, headingDeg);
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    car->isFollowingWaypoints = false;
    car->IsPlayerControlled = true;
    mc->Step(30);  // settle on the hover
    return car;
  }
};

TEST_F(CarDrive, FullThrottleSettlesAtASteadySpeedInTopGear) {
  Start(1);
  // Starting at z = -250 and facing +z leaves most of the ground, which ends at z = 300, for over
  // 30 seconds of driving.
  CarController* car = Driven(0, "Car_Sedan", Vec3(0, 0.3f, -250), 90);
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->_isGround);
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(30);
  float v = Flat(car->_rigidbody->velocity());
  mc->RunFor(2);
  float m = car->_rigidbody->mass();
  // Top gear above 700 RPM drives 120 x 0.79 x 4.2 / 0.5; against it rolling, air
  // and the body drag of a driven car (0.1 per second of the mass).
  float drive = 120.0f * 0.79f * 4.2f / 0.5f;
  float b = 8.0f + 0.1f * m;
  // The positive root of 2.5 v^2 + b v = drive, where drive is about 796. A mass of 1000, for
  // example, gives b = 108 and a speed near 6.42.
  float steady = (-b + std::sqrt(b * b + 10.0f * drive)) / 5.0f;
  EXPECT_EQ(car->Engine->CurrentGear, 5);
  EXPECT_NEAR(Flat(car->_rigidbody->velocity()), steady, steady * 0.02f);
  EXPECT_NEAR(Flat(car->_rigidbody->velocity()), v, 0.02f) << "settled";
  EXPECT_NEAR(car->dotForward, Flat(car->_rigidbody->velocity()), 0.05f) << "straight along its nose";
  EXPECT_NEAR(car->HeadingAngle, 90 * engine::kDeg2Rad, 0.01f) << "no drift without steering";
  EXPECT_TRUE(car->_isGround) << "it kept hovering all the way";
}

TEST_F(CarDrive, SteeringLeftGrowsTheHeading) {
  Start(1);
  CarController* car = Driven(0, "Car_Hatchback", Vec3(0, 0.3f, 0), 0);
  ASSERT_NE(car, nullptr);
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(3);
  float h0 = car->HeadingAngle;
  Vec3 p0 = car->transform().position();
  mc->client(0).input().SetKey("a", true);  // steer +1
  mc->RunFor(1);
  EXPECT_GT(car->SteerDirection, 0.5f);
  EXPECT_GT(car->HeadingAngle, h0 + 0.2f);
  // The body turns with the heading: its nose follows.
  Vec3 nose = car->transform().rotation() * Vec3(0, 1, 0);
  // atan2 answers within -pi..pi while the heading may have grown past that, so remainder brings
  // it into the same range first.
  EXPECT_NEAR(std::atan2(nose.z, nose.x), std::remainder(car->HeadingAngle, 2 * engine::kPi), 0.02f);
  EXPECT_GT(car->transform().position().z, p0.z) << "turning toward +z from a nose along +x";
}

TEST_F(CarDrive, AParkedCarSlidesToAStop) {
  Start(1);
  CarController* car = Spawn(0, "Car_Pickup", Vec3(0, 0.3f, 0), 0);
  ASSERT_NE(car, nullptr);
  car->isFollowingWaypoints = false;
  car->IsPlayerControlled = false;
  mc->Step(30);
  car->_rigidbody->SetVelocity(Vec3(6, 0, 2));
  mc->RunFor(0.5f);
  // A drag of 2 per second alone takes the starting 6.3 to about 2.3 after half a second and to
  // nearly nothing after five more, so both limits leave room.
  EXPECT_GT(Flat(car->_rigidbody->velocity()), 1.0f) << "sliding, not held";
  mc->RunFor(5);
  EXPECT_LT(Flat(car->_rigidbody->velocity()), 0.01f);
  EXPECT_EQ(car->_rigidbody->drag(), 2.0f);
}

TEST_F(CarDrive, EveryCopyHoversAndKnowsTheForwardSpeed) {
  Start(2);
  CarController* car = Driven(0, "Car_Sports", Vec3(0, 0.3f, 0), 0);
  ASSERT_NE(car, nullptr);
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(4);
  CarController* copy = Copy(1, car->view()->id());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->_rigidbody->isKinematic());
  EXPECT_TRUE(copy->_isGround) << "the copy's rays find the road under the mirrored body";
  engine::Vec3 shadow = copy->shadowSprite->transform().position() - copy->transform().position();
  EXPECT_NEAR(shadow.y, 0.02f - copy->closestDistance, 1e-4f);
  float speed = car->dotForward;
  ASSERT_GT(speed, 3.0f);
  EXPECT_NEAR(copy->dotForward, speed, speed * 0.15f) << "the copy's forward speed from its motion";
}

TEST_F(CarDrive, TheDoorsKeepTheirStateThroughThePool) {
  Start(1);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0), 0);
  ASSERT_NE(car, nullptr);
  mc->Step(2);
  auto* anim = car->GetComponent<engine::Animator>();
  ASSERT_NE(anim, nullptr);
  anim->SetTrigger("GetInCarLeft");
  mc->Step(2);
  ASSERT_EQ(anim->currentStateName(), "GetInCarLeft");
  // Switching the object off and on again stands for a trip through the pool; the animator must
  // come back in the state it had, not in its starting one.
  car->gameObject().SetActive(false);
  mc->Step(1);
  car->gameObject().SetActive(true);
  mc->Step(1);
  EXPECT_EQ(anim->currentStateName(), "GetInCarLeft");
}

}  // namespace
}  // namespace cartest
