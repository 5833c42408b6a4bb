#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/TestCarController.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "support/ContentFixture.h"

namespace cartest {
namespace {

using gameplay::TestCarController;
using engine::Vec3;

constexpr float kFrame = 1.0f / 60.0f;

// The shipped rig on its flat test scene, one phone.
class Rig : public ::testing::Test {
 protected:
  void SetUp() override { Load(testsupport::RepoContent()); }
  void Load(std::shared_ptr<const engine::Content> content) {
    rt = std::make_unique<engine::Runtime>(content);
    client = &rt->AddClient({"rig", 1, "", "", content});
    engine::CurrentClientScope scope(*client);
    ASSERT_TRUE(client->scene().LoadSceneNow("CarRig"));
    rig = client->scene().FindObjectOfType<TestCarController>();
    ASSERT_NE(rig, nullptr);
    Frames(2);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) rt->Step(kFrame);
  }
  void Key(const char* k, bool down) { client->input().SetKey(k, down); }
  void Tap(const char* k) {
    Key(k, true);
    Frames(1);
    Key(k, false);
    Frames(1);
  }
  int gear() const { return rig->Engine->CurrentGear; }
  // Along the ground.
  float speed() const {
    Vec3 v = rig->body->velocity();
    return std::hypot(v.x, v.z);
  }

  std::unique_ptr<engine::Runtime> rt;
  engine::Client* client = nullptr;
  TestCarController* rig = nullptr;
};

TEST_F(Rig, MeasuresItsGeometryFromTheTemplate) {
  EXPECT_NEAR(rig->distance1, 0.7616906f, 1e-5f);
  EXPECT_NEAR(rig->distance2, 0.8165764f, 1e-5f);
  EXPECT_NEAR(rig->WheelBase, 3.156534f, 1e-4f);
  EXPECT_NEAR(rig->distance3, 0.8099946f, 1e-5f);
  EXPECT_FLOAT_EQ(rig->Inertia, rig->body->mass() * rig->InertiaScale);
  EXPECT_TRUE(rig->physicsOn());
}

TEST_F(Rig, ShiftKeysStayWithinTheGearsAndTheGearboxMayUndoThem) {
  // Rolling at 1 m/s, where top gear sits inside the box's band: A at the top changes nothing.
  rig->Engine->CurrentGear = 5;
  rig->body->SetVelocity(Vec3(0, 0, 1));
  Frames(1);
  Tap("a");
  EXPECT_EQ(gear(), 5);
  // At rest Z at the bottom changes nothing either.
  rig->body->SetVelocity(Vec3(0.0f));
  Frames(20);
  ASSERT_EQ(gear(), 0);
  Tap("z");
  EXPECT_EQ(gear(), 0);
  // A manual shift into gear 3 at rest: the box takes it straight back to 2.
  rig->Engine->CurrentGear = 2;
  Key("a", true);
  Frames(1);
  EXPECT_EQ(gear(), 2);
  Key("a", false);
  Frames(1);
  // Under way, just shifted into gear 2 by the box: a manual shift to 3 keeps the RPM in the band and stays.
  Key("up", true);
  Frames(1);
  rig->Engine->CurrentGear = 2;
  rig->body->SetVelocity(Vec3(0, 0, 0.25f));  // about 560 RPM in gear 2, 420 in gear 3
  Key("a", true);
  Frames(1);
  EXPECT_EQ(gear(), 3);
  EXPECT_GT(rig->Engine->rpmCheck, 300.0f);
}

TEST_F(Rig, StandingStillWithoutThrottleItStaysPutWhenPushedSideways) {
  for (Vec3 push : {Vec3(0.3f, 0, 0), Vec3(-0.45f, 0, 0.1f)}) {
    SCOPED_TRACE(push.x);
    rig->body->SetVelocity(push);
    rig->body->SetAngularVelocity(Vec3(0, 1.5f, 0));
    Frames(2);
    EXPECT_NEAR(speed(), 0, 1e-4f);
    EXPECT_NEAR(rig->body->angularVelocity().y, 0, 1e-5f);
    EXPECT_EQ(rig->AngularVelocity, 0);
  }
}

TEST_F(Rig, FullThrottleSettlesAtTheTopGearsSteadySpeed) {
  Key("up", true);
  Frames(60 * 90);
  float v = speed();
  Frames(60);
  EXPECT_EQ(gear(), 5);
  EXPECT_NEAR(rig->Engine->rpmCheck, 1000.0f, 1e-3f);
  // Top gear from 700 RPM up: 120 x 0.79 x 4.2 / 0.5 forward against 8 v + 2.5 v^2.
  float drive = 120.0f * 0.79f * 4.2f / 0.5f;
  float steady = (-8.0f + std::sqrt(64.0f + 10.0f * drive)) / 5.0f;
  EXPECT_NEAR(speed(), steady, 0.05f);
  EXPECT_NEAR(speed(), v, 0.02f) << "settled";
  EXPECT_NEAR(rig->HeadingAngle, 0, 1e-4f) << "straight on";
}

TEST_F(Rig, SteeringRightTurnsTheHeadingFromZTowardX) {
  Key("up", true);
  Frames(60 * 5);
  float h0 = rig->HeadingAngle;
  Key("right", true);
  Frames(60);
  EXPECT_GT(rig->HeadingAngle, h0 + 0.3f);
  EXPECT_GT(rig->SteerDirection, 0.5f);
  EXPECT_LT(rig->AxleFront->TireLeft->transform().localEulerAngles().z, 360.0f);
  Key("right", false);
  Key("left", true);
  Frames(120);
  EXPECT_LT(rig->SteerDirection, -0.5f);
}

TEST_F(Rig, ARigWithoutAWheelBaseTurnsItsPhysicsOff) {
  auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
  engine::Json t = *c->Template("TestCar");
  // Both axles at the centre of gravity: nothing to measure.
  for (auto& child : t["children"])
    if (child["name"] == "AxleFront" || child["name"] == "AxleRear") child["position"] = {0, 0.3, 0};
  c->AddTemplate("TestCar", t);
  Load(c);
  EXPECT_FALSE(rig->physicsOn());
  EXPECT_TRUE(client->log().Contains("physics off, its wheel base is 0"));
  Key("up", true);
  Frames(30);
  Vec3 v = rig->body->velocity();
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.z));
  EXPECT_NEAR(std::hypot(v.x, v.z), 0, 1e-4f);
}

}  // namespace
}  // namespace cartest
