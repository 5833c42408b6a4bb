/*
 * Walks agents over a small yard mesh on a stepped client and checks where they end up. The
 * fixture builds the mesh before each test, MakeAgent puts an agent on it, and Frames and RunUntil
 * advance the client in steps of a sixtieth of a second, so all times are scene time and not wall
 * time. Creating objects and changing the mesh happen under a CurrentClientScope. Arrival is
 * judged by a remaining distance near zero, then by the flat distance to the target, with height
 * checked apart.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSystem.h"
#include "NavYard.h"

using namespace engine;
using namespace nav;
using namespace navtest;

namespace {

class NavAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"nav", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope scope(*client);
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // mesh.
    ASSERT_TRUE(NavMeshSystem::Of(scene()).Build(Yard(), SmallTiles(), {PlatformLink()}));
  }
  Scene& scene() { return client->scene(); }
  // The position is set before the component is added, because tests expect the agent to be on the
  // mesh as soon as this returns, with no frame stepped. Rotation updates are off so that only a
  // test turns the object.
  NavMeshAgent& MakeAgent(const Vec3& at, const char* name = "walker") {
    CurrentClientScope scope(*client);
    GameObject* go = scene().CreateGameObject(name);
    go->transform().SetPosition(at);
    auto& a = go->AddComponent<NavMeshAgent>();
    a.speed = 3;
    a.updateRotation = false;
    return a;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) client->Step(1.0f / 60.0f);
  }
  // Steps until the predicate holds; false after `seconds` of scene time.
  template <class F>
  bool RunUntil(F f, float seconds = 30) {
    // The predicate runs before each step and once more after the last, so a condition that
    // already holds costs no step. The default of 30 seconds is 1800 steps.
    for (int i = 0; i < int(seconds * 60); ++i) {
      if (f()) return true;
      client->Step(1.0f / 60.0f);
    }
    return f();
  }
  std::unique_ptr<Client> client;
};

TEST_F(NavAgentTest, PlacedOnTheMeshWhenEnabledAndForgetsItsPathWhenDisabled) {
  NavMeshAgent& a = MakeAgent({-10, 0.8f, -10});
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f) << "snapped down onto the ground";
  EXPECT_FALSE(a.hasPath());
  EXPECT_EQ(a.remainingDistance(), 0.0f);

  // The ground ends at z = 20, so z = 70 is 50 units from any mesh: the agent exists but cannot
  // take a destination.
  NavMeshAgent& lost = MakeAgent({-10, 0, 70}, "lost");
  EXPECT_FALSE(lost.isOnNavMesh());
  EXPECT_FALSE(lost.SetDestination({0, 0, 0}));
  EXPECT_TRUE(client->log().Contains("not close enough to the navigation mesh"));

  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  EXPECT_TRUE(a.hasPath());
  a.SetEnabled(false);
  EXPECT_FALSE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath());
  // Enabling puts the agent back on the mesh but does not bring back the path dropped by
  // disabling.
  a.SetEnabled(true);
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath());
}

TEST_F(NavAgentTest, ReachesItsDestinationRoundTheWall) {
  NavMeshAgent& a = MakeAgent({-5, 0, 0});
  ASSERT_TRUE(a.SetDestination({5, 0, 0}));
  EXPECT_FALSE(a.pathPending());
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  float first = a.remainingDistance();
  // The straight line is 10 long but the wall blocks it from z = -8 to 8, and going out to its end
  // and back takes 16 in z alone.
  EXPECT_GT(first, 16.0f);
  Frames(30);
  EXPECT_GT(glm::length(a.velocity()), 1.0f);
  EXPECT_LT(a.remainingDistance(), first);
  float maxAbsZ = 0;
  ASSERT_TRUE(RunUntil([&] {
    // The predicate runs before every step, so it doubles as a recorder of the farthest z. The
    // absolute value lets the agent choose either end of the wall.
    maxAbsZ = std::max(maxAbsZ, std::fabs(a.transform().position().z));
    return a.remainingDistance() < 1e-3f && glm::length(a.velocity()) == 0.0f;
  }));
  EXPECT_LT(FlatDistance(a.transform().position(), {5, 0, 0}), 0.05f);
  EXPECT_GT(maxAbsZ, 8.0f) << "it walked round the end of the wall";
  EXPECT_LT(FlatDistance(a.destination(), {5, 0, 0}), 0.05f);
}

TEST_F(NavAgentTest, StopKeepsThePathAndResumeGoesOn) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  Frames(20);
  a.Stop();
  // One frame lets the stop take effect before the position is recorded; after that it must not
  // change at all.
  Frames(1);
  Vec3 held = a.transform().position();
  Frames(30);
  EXPECT_EQ(a.transform().position(), held);
  EXPECT_EQ(a.velocity(), Vec3(0.0f));
  EXPECT_TRUE(a.hasPath());
  a.Resume();
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {-10, 0, 10}), 0.05f);
}

TEST_F(NavAgentTest, PartialPathEndsAtTheNearestReachablePoint) {
  NavMeshAgent& a = MakeAgent({10, 0, 0});
  ASSERT_TRUE(a.SetDestination({35, 0, 0}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathPartial);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(a.transform().position().x, 20.0f);
  // The ground ends at x = 20 and the island starts at 30, so the walk must end within the last
  // unit before the gap.
  EXPECT_GT(a.transform().position().x, 19.0f);
}

TEST_F(NavAgentTest, CrossesAnOffMeshLinkOnItsOwn) {
  NavMeshAgent& a = MakeAgent({0, 0, 15});
  ASSERT_TRUE(a.SetDestination({10, 1.5f, 10}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  ASSERT_TRUE(RunUntil([&] { return a.isOnOffMeshLink(); }));
  EXPECT_EQ(a.currentOffMeshLinkData().name, "ramp");
  // The waits follow the order of the walk: onto the link, off it again, then along the platform
  // to the target.
  ASSERT_TRUE(RunUntil([&] { return !a.isOnOffMeshLink(); }));
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_NEAR(a.transform().position().y, 1.5f, 0.15f);
  EXPECT_LT(FlatDistance(a.transform().position(), {10, 0, 10}), 0.05f);

  // And back down, the link being two-way.
  ASSERT_TRUE(a.SetDestination({0, 0, 15}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f && !a.isOnOffMeshLink(); }));
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f);
}

TEST_F(NavAgentTest, WithoutAutoTraverseTheAgentWaitsOnTheLink) {
  NavMeshAgent& a = MakeAgent({0, 0, 15});
  a.autoTraverseOffMeshLink = false;
  ASSERT_TRUE(a.SetDestination({10, 1.5f, 10}));
  ASSERT_TRUE(RunUntil([&] { return a.isOnOffMeshLink(); }));
  // At speed 3 a second covers about 3 of the link's 3.8 units, so an agent that crossed by itself
  // would stand clearly above the tolerance of 0.15.
  Frames(60);
  EXPECT_TRUE(a.isOnOffMeshLink());
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f) << "still at the link's start";
  // Completing the link moves the agent to its far end at once, with no frame stepped, and the
  // rest of the path is then walked as usual.
  a.CompleteOffMeshLink();
  EXPECT_FALSE(a.isOnOffMeshLink());
  EXPECT_NEAR(a.transform().position().y, 1.5f, 0.15f);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {10, 0, 10}), 0.05f);
}

TEST_F(NavAgentTest, ResyncsAfterItsTransformIsMovedFromOutside) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  Frames(30);
  // Something else (a push, a teleport) puts it elsewhere; it carries on from there.
  a.transform().SetPosition({-15, 0.5f, 0});
  Frames(1);
  EXPECT_TRUE(a.isOnNavMesh());
  // One frame at speed 3 covers only 0.05, so 0.2 leaves room for the step it may already have
  // taken from the new place.
  EXPECT_LT(FlatDistance(a.transform().position(), {-15, 0, 0}), 0.2f);
  EXPECT_LT(FlatDistance(a.destination(), {-10, 0, 10}), 0.05f) << "the destination is kept";
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {-10, 0, 10}), 0.05f);

  // Turning it from outside is not a move: the walk goes on at full speed.
  ASSERT_TRUE(a.SetDestination({-10, 0, -10}));
  for (int i = 0; i < 60; ++i) {
    a.transform().SetRotation(Euler(0, float(i) * 7, 0));
    Frames(1);
  }
  EXPECT_NEAR(glm::length(a.velocity()), 3.0f, 0.01f);

  // Moved off the mesh: off it until it is back near the mesh.
  a.transform().SetPosition({-10, 0, 70});
  Frames(1);
  EXPECT_FALSE(a.isOnNavMesh());
  a.transform().SetPosition({-10, 0, 0});
  Frames(1);
  EXPECT_TRUE(a.isOnNavMesh());
}

TEST_F(NavAgentTest, PathsBeyondTheFrameBudgetArePending) {
  NavMeshSystem::Of(scene()).maxPathSearchesPerFrame = 1;
  Frames(1);  // a fresh budget
  NavMeshAgent& a = MakeAgent({-10, 0, -10}, "first");
  NavMeshAgent& b = MakeAgent({-12, 0, -10}, "second");
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  ASSERT_TRUE(b.SetDestination({-12, 0, 10}));
  EXPECT_FALSE(a.pathPending());
  EXPECT_TRUE(b.pathPending());
  EXPECT_FALSE(b.hasPath());
  // Infinity while pending keeps a test for a small remaining distance from taking a waiting agent
  // for one that has arrived.
  EXPECT_TRUE(std::isinf(b.remainingDistance()));
  Frames(1);
  EXPECT_FALSE(b.pathPending());
  EXPECT_TRUE(b.hasPath());
  EXPECT_GT(b.remainingDistance(), 15.0f);
}

TEST_F(NavAgentTest, ARebuiltMeshPlacesAgentsAgain) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  {
    CurrentClientScope scope(*client);
    NavMeshSystem::Of(scene()).Clear();
  }
  EXPECT_FALSE(a.isOnNavMesh());
  {
    CurrentClientScope scope(*client);
    ASSERT_TRUE(NavMeshSystem::Of(scene()).Build(Yard(), SmallTiles(), {}));
  }
  EXPECT_TRUE(a.isOnNavMesh());
  // The agent is back on the mesh as soon as the build returns, but its path is looked for only
  // after a frame.
  Frames(1);
  EXPECT_TRUE(a.hasPath()) << "the destination survives the rebuild";
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
}

}  // namespace
