/*
 * Checks how a head picks something to look at and how far it may turn towards it. The fixture
 * puts the component on a head whose parent is the body, inside one client. No frames run here:
 * the tests set the watched object or hand colliders to the trigger handlers, then read the goal
 * rotation or call Turn themselves.
 */
#include "gameplay/player/HeadLookAt.h"

#include <gtest/gtest.h>

#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RegisterTypes.h"

namespace {

using engine::Vec3;

class HeadLookAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    physics::RegisterTypes();
    client = std::make_unique<engine::Client>(engine::ClientOptions{"c1", 1, "", "", std::make_shared<engine::Content>()});
    scope = std::make_unique<engine::CurrentClientScope>(*client);
    body = client->scene().CreateGameObject("Pedestrian");
    head = client->scene().CreateGameObject("Head", &body->transform());
    look = &head->AddComponent<gameplay::HeadLookAt>();
  }
  // Reads the goal as a yaw on the 0 to 360 scale, so a left turn is expected as 270, not -90.
  float GoalYaw() const { return engine::EulerAngles(look->GoalRotation()).y; }

  // The scope is built from the client, so it is declared after it and destroyed before it.
  std::unique_ptr<engine::Client> client;
  std::unique_ptr<engine::CurrentClientScope> scope;
  engine::GameObject *body = nullptr, *head = nullptr;
  gameplay::HeadLookAt* look = nullptr;
};

TEST_F(HeadLookAtTest, TurnsAtMostAQuarterAndStaysWithinItsArc) {
  struct Case {
    float headYaw;
    Vec3 at;
    float goal;
  };
  // The goals stay between 90 and 270. In the first case the aim is exactly opposite the head, so
  // a quarter turn either way would fit the arc; 90 is the side pinned here.
  for (Case c : {Case{180, Vec3(0, 0, 10), 90},     // straight behind: a quarter turn, clamped
                 Case{180, Vec3(10, 0, 0), 90},     // aim 90
                 Case{180, Vec3(-10, 0, 0), 270},   // aim 270
                 Case{100, Vec3(0, 0, -10), 180},   // aim 180: within a quarter
                 Case{100, Vec3(0, 0, 10), 90}}) {  // aim 0: 10 then clamped to 90
    SCOPED_TRACE(c.headYaw);
    head->transform().SetRotation(engine::Euler(0, c.headYaw, 0));
    engine::GameObject* other = client->scene().CreateGameObject("Other");
    other->transform().SetPosition(c.at);
    look->closestMovingObject = other;
    EXPECT_NEAR(GoalYaw(), c.goal, 1e-2f);
  }
}

TEST_F(HeadLookAtTest, TriggerPicksMoversAndTurnsBackWhenTheyLeave) {
  // With nothing to watch, Turn goes back to this rotation, so the head starts there too.
  look->initialRotation = engine::Euler(0, 180, 0);
  head->transform().SetRotation(look->initialRotation);
  auto* wall = client->scene().CreateGameObject("Wall");
  wall->SetLayer(engine::Layers::NameToLayer("Build"));
  auto& wallCol = wall->AddComponent<physics::BoxCollider>();
  auto& ownCol = body->AddComponent<physics::BoxCollider>();
  auto* walker = client->scene().CreateGameObject("Walker");
  walker->transform().SetPosition(Vec3(10, 0, 0));
  auto& walkerCol = walker->AddComponent<physics::BoxCollider>();

  look->OnTriggerStay(wallCol);
  // The body is the head's own parent, so its collider must be passed over just like the wall on
  // the "Build" layer.
  look->OnTriggerStay(ownCol);
  EXPECT_FALSE(look->closestMovingObject);
  look->OnTriggerStay(walkerCol);
  EXPECT_EQ(look->closestMovingObject.get(), walker);
  look->Turn(1.0f);  // factor 5: all the way
  EXPECT_NEAR(head->transform().eulerAngles().y, 90, 1e-2f);
  look->Turn(0);  // a paused frame turns nothing
  EXPECT_NEAR(head->transform().eulerAngles().y, 90, 1e-2f);
  // It is the wall that leaves, not the walker, and the watched object is still dropped.
  look->OnTriggerExit(wallCol);
  EXPECT_FALSE(look->closestMovingObject);
  look->Turn(1.0f);
  EXPECT_NEAR(head->transform().eulerAngles().y, 180, 1e-2f);
}

}  // namespace
