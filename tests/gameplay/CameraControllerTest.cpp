#include "gameplay/player/CameraController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CityMatchFixture.h"
#include "gameplay/cars/CarController.h"
#include "world/NPCSpawner.h"

#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RegisterTypes.h"

namespace {

using engine::Vec3;

class CameraControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    physics::RegisterTypes();
    client = std::make_unique<engine::Client>(engine::ClientOptions{"c1", 1, "", "", std::make_shared<engine::Content>()});
    scope = std::make_unique<engine::CurrentClientScope>(*client);
    camGo = scene().CreateGameObject("Camera");
    camera = &camGo->AddComponent<engine::Camera>();
    cc = &camGo->AddComponent<gameplay::CameraController>();
    cc->cam = camera;
    targetGo = scene().CreateGameObject("Player");
    cc->target = &targetGo->transform();
  }
  engine::Scene& scene() { return client->scene(); }
  // Moves the target at a steady velocity for a few frames of `dt`, one physics step each.
  void Walk(const Vec3& v, int frames, float dt = 0.02f) {
    for (int i = 0; i < frames; ++i) {
      targetGo->transform().Translate(v * dt);
      cc->MeasureTarget(dt);
      cc->Follow(dt);
    }
  }

  std::unique_ptr<engine::Client> client;
  std::unique_ptr<engine::CurrentClientScope> scope;
  engine::GameObject *camGo = nullptr, *targetGo = nullptr;
  engine::Camera* camera = nullptr;
  gameplay::CameraController* cc = nullptr;
};

TEST_F(CameraControllerTest, HeightFollowsTheClampedSetting) {
  targetGo->transform().SetPosition(Vec3(4, 1, -2));
  cc->offset = Vec3(0.5f, 100.0f, -0.5f);  // y of the offset is not used
  cc->ChangeCameraDistnace(0.5f);
  Vec3 d = cc->DesiredPosition();
  EXPECT_FLOAT_EQ(d.y, 1 + 2.25f);
  EXPECT_FLOAT_EQ(d.x, 4.5f);
  EXPECT_FLOAT_EQ(d.z, -2.5f);
  cc->ChangeCameraDistnace(3);
  EXPECT_FLOAT_EQ(cc->DesiredPosition().y, 1 + 3.5f);
  cc->ChangeCameraDistnace(-1);
  EXPECT_FLOAT_EQ(cc->DesiredPosition().y, 1 + 1.0f);
}

TEST_F(CameraControllerTest, LookAheadGrowsWithSpeedUpToItsCap) {
  struct Case {
    float speed, lead;
  };
  for (Case c : {Case{30, 2.0f}, Case{5, 0.5f}}) {
    SCOPED_TRACE(c.speed);
    cc->EnableLead(true);
    Walk(Vec3(c.speed, 0, 0), 3);
    EXPECT_NEAR(cc->velocity.x, c.speed, 1e-2f);
    Vec3 p = targetGo->transform().position();
    Vec3 d = cc->DesiredPosition();
    EXPECT_NEAR(d.x - p.x, c.lead, 1e-3f);
    EXPECT_NEAR(d.z - p.z, 0, 1e-5f);
    cc->EnableLead(false);
    EXPECT_NEAR(cc->DesiredPosition().x, p.x, 1e-5f);
  }
}

TEST_F(CameraControllerTest, AZeroFrameTimeKeepsVelocityAndPositionFinite) {
  cc->EnableLead(true);
  Walk(Vec3(5, 0, 0), 5);
  Vec3 v = cc->velocity, camAt = camGo->transform().position();
  // A paused frame: the target may still be moved by a teleport.
  targetGo->transform().Translate(Vec3(1, 0, 0));
  cc->Follow(0);
  EXPECT_TRUE(engine::IsFinite(cc->velocity));
  EXPECT_EQ(cc->velocity, v);
  EXPECT_EQ(camGo->transform().position(), camAt);
  // The next real frame measures from the teleported spot, not across it.
  Walk(Vec3(5, 0, 0), 1);
  EXPECT_NEAR(cc->velocity.x, 5, 1e-2f);
  EXPECT_TRUE(engine::IsFinite(camGo->transform().position()));
}

TEST_F(CameraControllerTest, ANewTargetStartsWithoutTheOldTargetsMotion) {
  cc->EnableLead(true);
  cc->smoothing = 1000;  // no smoothing: the camera lands on the desired point
  Walk(Vec3(5, 0, 0), 5);
  engine::GameObject* killer = scene().CreateGameObject("Killer");
  killer->transform().SetPosition(Vec3(300, 0, 300));
  cc->target = &killer->transform();
  cc->Follow(0.02f);
  EXPECT_EQ(cc->velocity, Vec3(0.0f));
  Vec3 cam = camGo->transform().position();
  EXPECT_NEAR(cam.x, 300, 1e-3f);
  EXPECT_NEAR(cam.z, 300, 1e-3f);
  // The first target from nothing (spawn) is a new target too.
  cc->target = nullptr;
  cc->Follow(0.02f);
  cc->target = &targetGo->transform();
  cc->Follow(0.02f);
  EXPECT_EQ(cc->velocity, Vec3(0.0f));
  // A pooled object handed back as a new target within one frame is new too.
  Walk(Vec3(5, 0, 0), 5);
  scene().Recycle(targetGo);
  targetGo->SetActive(true);
  targetGo->transform().SetPosition(Vec3(-300, 0, -300));
  cc->target = &targetGo->transform();
  cc->Follow(0.02f);
  EXPECT_EQ(cc->velocity, Vec3(0.0f));
}

TEST_F(CameraControllerTest, ABadHeightSettingIsRefusedAndNeverLosesTheCamera) {
  cc->smoothing = 1000;
  targetGo->transform().SetPosition(Vec3(2, 0, 3));
  cc->ChangeCameraDistnace(0.5f);
  cc->ChangeCameraDistnace(std::nanf(""));
  EXPECT_FLOAT_EQ(cc->distanceCam, 0.5f);
  EXPECT_TRUE(client->log().Contains("refused"));
  cc->Follow(0.02f);
  EXPECT_NEAR(camGo->transform().position().y, 2.25f, 1e-4f);
  // Written straight into the field: the camera holds still, then follows again.
  cc->distanceCam = std::nanf("");
  cc->Follow(0.02f);
  EXPECT_TRUE(engine::IsFinite(camGo->transform().position()));
  cc->distanceCam = 1;
  cc->Follow(0.02f);
  EXPECT_NEAR(camGo->transform().position().y, 3.5f, 1e-4f);
}

TEST_F(CameraControllerTest, CameraMovesBySmoothingFractionOfTheWay) {
  cc->smoothing = 5;
  targetGo->transform().SetPosition(Vec3(10, 0, 0));
  cc->Follow(0.1f);  // half the way
  EXPECT_NEAR(camGo->transform().position().x, 5, 1e-4f);
  EXPECT_NEAR(camGo->transform().position().y, 0.5f, 1e-4f);
}

TEST_F(CameraControllerTest, NearPlaneClearsObstaclesAndResetsInACar) {
  const int build = engine::Layers::NameToLayer("Build");
  cc->obstacleLayers.value = 1u << build;
  physics::PhysicsWorld::Of(scene());
  engine::GameObject* roof = scene().CreateGameObject("Roof");
  roof->SetLayer(build);
  auto& box = roof->AddComponent<physics::BoxCollider>();
  box.SetSize(Vec3(10, 0.05f, 10));

  struct Case {
    float camHeight, nearPlane;
  };
  ASSERT_EQ(scene().frameCount() % 5, 0);
  for (Case c : {Case{0.4f, 0.1f}, Case{20, 10}, Case{6, 5.5f}}) {
    SCOPED_TRACE(c.camHeight);
    camGo->transform().SetPosition(Vec3(0, c.camHeight, 0));
    roof->transform().SetPosition(Vec3(0, c.camHeight * 0.5f, 0));
    camera->nearClipPlane = 0.3f;
    physics::PhysicsWorld::Of(scene()).SyncTransforms();  // several poses in one frame
    cc->AdjustNearClipPlane();
    EXPECT_NEAR(camera->nearClipPlane, c.nearPlane, 1e-4f);
    EXPECT_NEAR(cc->dstance, c.camHeight * 0.5f, 0.05f);
  }
  // Seated in a car: the character sits below its seat.
  engine::GameObject* seat = scene().CreateGameObject("Seat");
  targetGo->transform().SetParent(&seat->transform());
  targetGo->transform().SetLocalPosition(Vec3(0, -0.2f, 0));
  cc->AdjustNearClipPlane();
  EXPECT_FLOAT_EQ(camera->nearClipPlane, 0.1f);
  // Nothing in between: back to 0.1.
  targetGo->transform().SetParent(nullptr);
  targetGo->transform().SetPosition(Vec3(0, 0, 0));
  roof->SetActive(false);
  physics::PhysicsWorld::Of(scene()).SyncTransforms();
  camera->nearClipPlane = 3;
  cc->AdjustNearClipPlane();
  EXPECT_FLOAT_EQ(camera->nearClipPlane, 0.1f);
}

TEST_F(CameraControllerTest, FollowsInLateUpdateOnTheSceneClock) {
  cc->smoothing = 1000;
  targetGo->transform().SetPosition(Vec3(7, 0, 3));
  scene().Step(1.0f / 60.0f);
  EXPECT_NEAR(camGo->transform().position().x, 7, 1e-4f);
  EXPECT_NEAR(camGo->transform().position().z, 3, 1e-4f);
}

}  // namespace

namespace citytest {
namespace {

// Frames (60 a second) and physics steps (50) do not line up: the look-ahead
// of a character walking steadily must not flicker from frame to frame.
TEST_F(CityMatch, TheShippedCamerasLookAheadHoldsStillWhileTheCharacterWalksSteadily) {
  Start(1);
  gameplay::PlayerController* pc = Own(0);
  rooms::PlayerManager* pm = Hub(0);
  gameplay::CameraController* cam = pm->cameraController.get();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->target.get(), &pc->transform());
  cam->EnableLead(true);
  // An empty street: no traffic or pedestrians come into the way.
  for (world::NPCSpawner* s : mc->scene(0).FindObjectsOfType<world::NPCSpawner>()) s->SetEnabled(false);
  for (gameplay::CarController* car : mc->scene(0).FindObjectsOfType<gameplay::CarController>())
    mc->scene(0).Destroy(&car->gameObject());
  StandAt(0, {-40, 0, -22});  // along the middle of a street, nothing in the way
  pc->joystickLegs->SetInput(1, 0);
  mc->RunFor(0.5f);  // up to speed
  const float speed = pc->speed / 13.0f;
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 60; ++i) {
    mc->Step();
    float lead = cam->DesiredPosition().x - pc->transform().position().x;
    lo = std::min(lo, lead);
    hi = std::max(hi, lead);
  }
  EXPECT_NEAR(lo, speed * cam->speedFactor, 0.01f);
  EXPECT_NEAR(hi, speed * cam->speedFactor, 0.01f);
}

}  // namespace
}  // namespace citytest
