/*
 * Spawns each car listed in the CarData content and checks the geometry, loads and child parts
 * that its template yields. A second test checks that a body rotation built from a heading agrees
 * with the nose vector and with the yaw read back from it; it uses static functions only and
 * starts no match.
 */
#include <cmath>
#include <string>
#include <vector>

#include "CarFixture.h"
#include "data/CarDataSO.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Animator.h"

namespace cartest {
namespace {

using gameplay::CarController;

// The names come from the data, so a car added there without a template makes the test fail.
// Missing data gives an empty list, which the size check catches.
std::vector<std::string> CarNames() {
  const engine::Json* j = testsupport::RepoContent()->DataJson("CarData");
  std::vector<std::string> names;
  if (j)
    for (auto& n : (*j)["fields"]["Cars"]) names.push_back(n.get<std::string>());
  return names;
}

TEST_F(CarMatch, EveryCarOfTheDataHasATemplateThatStartsItsModel) {
  Start(1);
  std::vector<std::string> names = CarNames();
  ASSERT_EQ(names.size(), 6u);
  float x = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CarController* car = Spawn(0, name, engine::Vec3(x, 0.3f, 0), 30.0f);
    // Spawning the cars 10 units apart keeps them from touching while they settle.
    x += 10;
    ASSERT_NE(car, nullptr);
    mc->Step(2);
    ASSERT_TRUE(car->HasParts());
    EXPECT_EQ(car->carSO ? car->carSO->name : std::string(), name);
    EXPECT_NEAR(car->WheelBase, 3.156534f, 1e-5f);
    EXPECT_NEAR(car->AxleFront->WeightRatio + car->AxleRear->WeightRatio, 1.0f, 1e-5f);
    EXPECT_NEAR(car->TrackWidth, 0.8099946f, 1e-6f);
    EXPECT_FLOAT_EQ(car->Inertia, car->_rigidbody->mass() * car->InertiaScale);
    EXPECT_NEAR(car->HeadingAngle, 30.0f * engine::kDeg2Rad, 1e-4f);
    // Resting loads: each axle's share of the weight, on each of its tyres.
    float m = car->_rigidbody->mass();
    // The axle's share is not halved between its tyres: with a mass of 1000 and a ratio of 0.5,
    // the left tyre alone is expected to carry 4905.
    EXPECT_NEAR(car->AxleFront->TireLeft->RestingWeight, m * car->AxleFront->WeightRatio * 9.81f, 0.05f);
    EXPECT_EQ(car->raycastPoint.size(), 4u);
    EXPECT_EQ(car->pointSpawn.size(), 3u);
    EXPECT_EQ(car->getInCarSpriteChar.size(), 2u);
    EXPECT_EQ(int(car->window.size()), car->maxPassengerCount + 1);
    ASSERT_TRUE(car->passenger);
    EXPECT_EQ(car->passenger->gameObject().name(), "Passengers");
    EXPECT_NE(car->transform().Find("door1"), nullptr);
    EXPECT_NE(car->transform().Find("door2"), nullptr);
    EXPECT_EQ(car->gameObject().tag(), "Car");
    auto* anim = car->GetComponent<engine::Animator>();
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->keepAnimatorStateOnDisable) << "the doors keep their state in the pool";
  }
}

TEST_F(CarMatch, TheNoseOfABodyTurnedToAHeadingPointsAlongIt) {
  for (float deg : {0.0f, 30.0f, 90.0f, 200.0f, 359.0f}) {
    SCOPED_TRACE(deg);
    float h = deg * engine::kDeg2Rad;
    engine::Quat q = CarController::BodyRotation(h);
    // The body's nose is its local +Y axis, not +Z.
    engine::Vec3 nose = q * engine::Vec3(0, 1, 0);
    engine::Vec3 want = CarController::NoseOf(h);
    EXPECT_NEAR(nose.x, want.x, 1e-5f);
    EXPECT_NEAR(nose.y, 0.0f, 1e-5f);
    EXPECT_NEAR(nose.z, want.z, 1e-5f);
    // The yaw the model reads back: heading = 90 - yaw.
    float yaw = engine::EulerAngles(q).y;
    // The remainder folds whole turns away. For 200 degrees a yaw of 250 gives 90 - 250 - 200 =
    // -360, which becomes 0.
    float back = std::remainder((90.0f - yaw) - deg, 360.0f);
    EXPECT_NEAR(back, 0.0f, 1e-3f);
  }
}

}  // namespace
}  // namespace cartest
