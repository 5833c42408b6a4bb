/*
 * Loads small scenes from JSON and checks that a surface component leads to a navigation mesh
 * during the load itself, before the first frame. One scene has ground, a raised block, a trigger
 * and a link, and an agent walks across it; the other has no colliders, so building fails and the
 * agent and path queries must refuse instead.
 */
#include <gtest/gtest.h>

#include "RegisterAll.h"
#include "platform/engine/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSystem.h"

using namespace engine;

namespace {

// A scene file with a NavMeshSurface builds its mesh at load, links and agents included.
TEST(NavScene, BuildsAtLoadFromTheStaticBoxesAndLinks) {
  // The scene names its components by type, so the types have to be registered before it is
  // loaded.
  citygame::RegisterAllTypes();
  auto content = std::make_shared<Content>();
  // The ground's top is at y = -0.5 + 0.5 = 0. The block covers x 5 to 11 with its top at 0.75 +
  // 0.75 = 1.5, and the link joins the two heights.
  content->AddScene("Yard", Json::parse(R"({
    "name": "Yard",
    "objects": [
      {"name": "NavMesh", "components": [{"type": "NavMeshSurface", "layers": ["Build"]}]},
      {"name": "Ground", "layer": "Build", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [30, 1, 30]}]},
      {"name": "Step", "layer": "Build", "position": [8, 0.75, 0], "components": [{"type": "BoxCollider", "size": [6, 1.5, 6]}]},
      {"name": "Splash", "layer": "Build", "tag": "Water", "position": [-8, 0.5, 0],
       "components": [{"type": "BoxCollider", "size": [4, 1, 4], "isTrigger": true}]},
      {"name": "Hop", "position": [0, 0, 0],
       "components": [{"type": "NavMeshLink", "startPoint": [2, 0, 0], "endPoint": [6.5, 1.5, 0], "width": 1.5}]},
      {"name": "Walker", "position": [-5, 0, 5], "components": [{"type": "NavMeshAgent", "speed": 4, "updateRotation": false}]}
    ]})"), "Yard.json");
  Client client(ClientOptions{"yard", 1, "", "", content});
  CurrentClientScope scope(client);
  ASSERT_TRUE(client.scene().LoadSceneNow("Yard"));
  EXPECT_TRUE(client.log().Contains("Navigation mesh of scene 'Yard': "));
  auto* sys = nav::NavMeshSystem::Find(client.scene());
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(sys->mesh(), nullptr);
  EXPECT_EQ(sys->mesh()->report().links, 1);

  auto* agent = client.scene().Find("Walker")->GetComponent<nav::NavMeshAgent>();
  EXPECT_TRUE(agent->isOnNavMesh()) << "placed once the mesh was built, after the scene's objects woke";
  client.Step(1.0f / 60);
  ASSERT_TRUE(agent->SetDestination({8, 1.5f, 0}));
  EXPECT_EQ(agent->pathStatus(), nav::NavMeshPathStatus::PathComplete);
  bool linked = false;
  // Runs for at most 600 frames, which is 10 seconds. Remaining distance alone does not end the
  // loop, because the agent must also have left the link.
  for (int i = 0; i < 600 && !(agent->remainingDistance() < 1e-3f && !agent->isOnOffMeshLink()); ++i) {
    client.Step(1.0f / 60);
    // Accumulated over the frames, since the agent is on the link only for part of the way.
    linked |= agent->isOnOffMeshLink();
  }
  EXPECT_TRUE(linked);
  EXPECT_NEAR(agent->transform().position().y, 1.5f, 0.15f);

  // A trigger is neither solid nor ground: one walks through it, not over it.
  nav::NavMeshHit hit;
  ASSERT_TRUE(nav::NavMeshSystem::SamplePosition(client.scene(), {-8, 0, 0}, hit, 0.3f));
  EXPECT_NEAR(hit.position.y, 0.0f, 0.15f);
  // The trigger's top is at y = 1, and the real ground is 1 below, out of reach of the 0.3 search
  // radius.
  EXPECT_FALSE(nav::NavMeshSystem::SamplePosition(client.scene(), {-8, 1.0f, 0}, hit, 0.3f));
}

TEST(NavScene, ASurfaceWithNothingToStandOnSaysSo) {
  citygame::RegisterAllTypes();
  auto content = std::make_shared<Content>();
  content->AddScene("Void", Json::parse(R"({
    "name": "Void",
    "objects": [
      {"name": "NavMesh", "components": [{"type": "NavMeshSurface"}]},
      {"name": "Walker", "components": [{"type": "NavMeshAgent"}]}
    ]})"), "Void.json");
  Client client(ClientOptions{"void", 1, "", "", content});
  CurrentClientScope scope(client);
  // The load still succeeds; the failed build is only reported in the log.
  ASSERT_TRUE(client.scene().LoadSceneNow("Void"));
  EXPECT_TRUE(client.log().Contains("Navigation mesh of scene 'Void' could not be built"));
  auto* agent = client.scene().Find("Walker")->GetComponent<nav::NavMeshAgent>();
  client.Step(1.0f / 60);
  EXPECT_FALSE(agent->isOnNavMesh());
  EXPECT_FALSE(agent->SetDestination({1, 0, 1}));
  EXPECT_TRUE(client.log().Contains("NavMeshAgent on 'Walker': this scene has no navigation mesh"));
  nav::NavMeshPath path;
  EXPECT_FALSE(nav::NavMeshSystem::CalculatePath(client.scene(), {0, 0, 0}, {1, 0, 1}, nav::kAllAreas, path));
}

}  // namespace
