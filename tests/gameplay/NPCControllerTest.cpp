// Pedestrians walking the graph, on two phones: wandering, dead ends, car bumps,
// link jumps, falls and getting up, and what the mirrors show.
#include <gtest/gtest.h>

#include "PedestrianFixture.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Layers.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace pedtest {
namespace {

using gameplay::NPCController;

int BodyAnim(NPCController* n) { return n->animBody ? n->animBody->GetInteger("anim") : -1; }

TEST_F(Pedestrians, WandersAlongTheGraphAndEveryMirrorFollowsWithItsOwnColours) {
  Start(2);
  int id = Spawn(0, {1, 0, 0});
  NPCController* own = Copy(0, id);
  NPCController* mirror = Copy(1, id);
  ASSERT_TRUE(own && mirror);
  EXPECT_FALSE(LogHas(0, "NPCController 'NPC':")) << "the shipped weapon list warns of nothing";
  EXPECT_EQ(own->currentState, State::Wandering);
  ASSERT_TRUE(own->currentWaypoint);
  EXPECT_TRUE(own->agent->enabled());
  mc->Step(2);
  EXPECT_FALSE(mirror->agent->enabled()) << "a mirror never walks";

  engine::Vec3 start = own->transform().position();
  std::vector<world::Waypoint*> visited;
  mc->RunUntil([&] {
    world::Waypoint* w = own->currentWaypoint.get();
    if (w && (visited.empty() || visited.back() != w)) visited.push_back(w);
    return visited.size() >= 3;
  }, 60 * 60);
  EXPECT_GE(visited.size(), 3u) << "it walks from waypoint to waypoint";
  EXPECT_GT(engine::Distance(own->transform().position(), start), 1.0f);
  float speed = own->agent->speed;
  EXPECT_GE(speed, 0.35f);
  EXPECT_LE(speed, 0.45f);
  mc->Step(30);
  EXPECT_LT(engine::Distance(mirror->transform().position(), own->transform().position()), 0.3f)
      << "the mirror's position comes from the owner";
  EXPECT_EQ(own->animLegs->GetInteger("anim"), 1) << "walking pace";
  EXPECT_TRUE(own->legs->activeSelf());
  EXPECT_FALSE(own->body->activeSelf()) << "on the ground the whole-body sprite stays hidden";

  auto colour = [](NPCController* n) {
    return n->corpus->GetComponent<engine::SpriteRenderer>()->material->GetColor("_ColorB1");
  };
  EXPECT_NE(colour(own), colour(mirror)) << "every phone picks its own colours";
  EXPECT_EQ(own->legs->GetComponent<engine::SpriteRenderer>()->material,
            own->corpus->GetComponent<engine::SpriteRenderer>()->material);
}

TEST_F(Pedestrians, RouteEndsTurnTheWalkerAndAWaypointWithoutLinksLeavesItStanding) {
  Start(1);
  int id = Spawn(0, {1, 0, 4});
  NPCController* n = Copy(0, id);
  world::Waypoint* w3 = WaypointNamed(0, "w3");
  world::Waypoint* w2 = WaypointNamed(0, "w2");
  // At the dead end (no next links) it turns back along its previous links.
  n->currentWaypoint = w3;
  n->movingToNext = true;
  mc->With(0, [&] { n->MoveToNextWaypoint(false); });
  EXPECT_FALSE(n->movingToNext);
  EXPECT_EQ(n->currentWaypoint.get(), w2);
  // At a start (no previous links) forwards again.
  world::Waypoint* w0 = WaypointNamed(0, "w0");
  n->currentWaypoint = w0;
  n->movingToNext = false;
  mc->With(0, [&] { n->MoveToNextWaypoint(false); });
  EXPECT_TRUE(n->movingToNext);
  EXPECT_EQ(n->currentWaypoint.get(), WaypointNamed(0, "w1"));
  // With neither it stays put, frame after frame.
  w3->previousWaypoints.clear();
  n->currentWaypoint = w3;
  n->agent->Warp(w3->position());
  n->agent->ResetPath();
  engine::Vec3 at = n->transform().position();
  mc->Step(120);
  EXPECT_EQ(n->currentWaypoint.get(), w3);
  EXPECT_LT(engine::Distance(n->transform().position(), at), 0.05f);
}

// Bumps by anything on the "Car" layer, counted while wandering; the count clears 10 s after the last.
TEST_F(Pedestrians, FiveCarBumpsInARowMakeAWanderingPedestrianJump) {
  Start(1);
  int id = Spawn(0, {5, 0, 0});
  NPCController* n = Copy(0, id);
  engine::GameObject* car = mc->scene(0).CreateGameObject("PlainCar");
  car->SetLayer(engine::Layers::NameToLayer("Car"));
  car->transform().SetPosition({12, 0.5f, -12});
  auto& carBox = car->AddComponent<physics::BoxCollider>();
  auto& world = physics::PhysicsWorld::Of(mc->scene(0));
  // Two frames hold at least one physics step, which delivers the contact.
  auto bump = [&] { world.InjectContact(*n->_capsuleCollider, carBox); mc->Step(2); };

  // A bump turns the walker round, even at a route end, where it keeps its old destination.
  mc->Step(1);
  physics::Collision hit;
  hit.gameObject = car;
  hit.collider = &carBox;
  n->currentWaypoint = WaypointNamed(0, "w1");
  n->movingToNext = true;
  mc->With(0, [&] { n->OnCollisionEnter(hit); });
  EXPECT_FALSE(n->movingToNext);
  EXPECT_EQ(n->currentWaypoint.get(), WaypointNamed(0, "w0"));
  n->currentWaypoint = WaypointNamed(0, "w3");
  n->movingToNext = false;
  engine::Vec3 dest = n->agent->destination();
  mc->With(0, [&] { n->OnCollisionEnter(hit); });
  EXPECT_TRUE(n->movingToNext);
  EXPECT_EQ(n->currentWaypoint.get(), WaypointNamed(0, "w3"));
  EXPECT_LT(engine::Distance(n->agent->destination(), dest), 1e-4f);

  struct Case {
    std::vector<float> gaps;  // seconds before each bump
    bool jumps;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 1, 1}, true},
      {{0, 9.5f, 9.5f, 9.5f, 9.5f}, true},
      {{0, 1, 1, 1, 10.5f}, false},  // the fifth comes after the count has cleared
      {{0, 1, 1, 1}, false},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    mc->RunFor(11);  // any earlier count has cleared
    n->ChangeState(State::Wandering);
    mc->Step(1);  // it has a waypoint again
    ASSERT_EQ(n->carTouchCount, 0);
    bool jumped = false;
    for (float gap : cases[k].gaps) {
      if (gap > 0) mc->RunFor(gap);
      bump();
      jumped |= n->currentState == State::Jump;
    }
    EXPECT_EQ(jumped, cases[k].jumps);
    if (jumped) {
      EXPECT_EQ(n->carTouchCount, 0);
      EXPECT_TRUE(LogHas(0, "JUMP!"));
      ASSERT_TRUE(mc->RunUntil([&] { return n->currentState == State::Wandering; }, 600)) << "lands and walks on";
      EXPECT_TRUE(n->rb->isKinematic());
    }
  }
}

TEST_F(Pedestrians, APlainMovingBodyOnTheCarLayerBumpsAndAChasingPedestrianJumpsOver) {
  Start(1);
  int id = Spawn(0, {5, 0, -5});
  NPCController* n = Copy(0, id);
  mc->Step(1);
  // A plain moving body on the "Car" layer, no car logic behind it.
  engine::GameObject* car = mc->scene(0).CreateGameObject("PlainCar");
  car->SetLayer(engine::Layers::NameToLayer("Car"));
  engine::Vec3 p = n->transform().position();
  car->transform().SetPosition({p.x + 3, 0.5f, p.z});
  auto& box = car->AddComponent<physics::BoxCollider>();
  box.SetSize({1.0f, 0.8f, 1.0f});
  auto& body = car->AddComponent<physics::Rigidbody>();
  body.SetUseGravity(false);
  body.SetVelocity({-4, 0, 0});
  bool before = n->movingToNext;
  ASSERT_TRUE(mc->RunUntil([&] { return n->carTouchCount == 1; }, 120));
  EXPECT_NE(n->movingToNext, before);
  EXPECT_NEAR(n->carTouchTimer, n->carTouchTimeLimit, 0.05f);
  EXPECT_EQ(n->currentState, State::Wandering) << "one bump is not yet a jump";

  // Fleeing, chasing or following, any bump makes it jump and it goes on as it was.
  MoveCharacter(0, n->transform().position() + engine::Vec3(0, 0, 6));
  body.SetVelocity(engine::Vec3(0.0f));
  car->transform().SetPosition({15, 0.5f, -15});
  mc->Step(3);  // the touch has ended
  n->target = &Character(0, 0)->gameObject();
  n->ChangeState(State::Chasing);
  physics::PhysicsWorld::Of(mc->scene(0)).InjectContact(*n->_capsuleCollider, box);
  mc->Step(2);
  EXPECT_EQ(n->currentState, State::Jump);
  ASSERT_TRUE(mc->RunUntil([&] { return n->currentState != State::Jump; }, 600));
  EXPECT_EQ(n->currentState, State::Chasing);
}

TEST_F(Pedestrians, AKnockedDownPedestrianLiesOnlyOnceStillAndGroundedThenGetsUp) {
  Start(2);
  int id = Spawn(0, {-2, 0, 2});
  NPCController* n = Copy(0, id);
  NPCController* mirror = Copy(1, id);
  mc->With(0, [&] { n->FallBack(n->transform().position() + engine::Vec3(1, 0, 0), 40); });
  EXPECT_EQ(n->currentState, State::Falling);
  EXPECT_EQ(BodyAnim(n), 3);
  EXPECT_TRUE(n->body->activeSelf());
  EXPECT_FALSE(n->agent->enabled());
  EXPECT_FALSE(n->rb->isKinematic());
  // While the body still slides faster than 0.5 the countdown does not run.
  bool lyingWhileFast = false;
  mc->RunUntil([&] {
    if (n->rb->speed() > 0.5f && BodyAnim(n) == 30) lyingWhileFast = true;
    return BodyAnim(n) == 30;
  }, 600);
  EXPECT_FALSE(lyingWhileFast);
  EXPECT_EQ(BodyAnim(n), 30);
  EXPECT_TRUE(n->_isGrounded);
  EXPECT_LE(n->rb->speed(), 0.5f);
  // The clips' events take it up: lying, getting up, back on its feet and away.
  ASSERT_TRUE(mc->RunUntil([&] { return n->currentState == State::GettingUp; }, 300));
  ASSERT_TRUE(mc->RunUntil([&] {
    return n->currentState == State::Fleeing && n->rb->isKinematic(); }, 300));
  mc->Step(1);
  EXPECT_FALSE(n->body->activeSelf()) << "on its feet again";
  EXPECT_TRUE(n->agent->enabled());
  mc->Step(12);  // a stream tick
  EXPECT_EQ(mirror->body->activeSelf(), n->body->activeSelf()) << "the mirror shows what the owner streams";
  EXPECT_EQ(mirror->legs->activeSelf(), n->legs->activeSelf());
}

TEST_F(Pedestrians, StreamsSevenVisibilityFlagsAndAShortFrameChangesNothing) {
  Start(2);
  int id = Spawn(0, {-2, 0, 2});
  NPCController* n = Copy(0, id);
  NPCController* mirror = Copy(1, id);
  n->gunGroup->SetActive(true);
  n->head[1]->SetActive(false);
  mc->Step(15);
  EXPECT_TRUE(mirror->gunGroup->activeSelf());
  EXPECT_FALSE(mirror->head[1]->activeSelf());
  std::vector<net::Value> shortFrame = {net::Value(false), net::Value(true)};
  net::StreamReader in(shortFrame);
  mirror->OnStreamRead(in, net::MessageInfo{});
  EXPECT_TRUE(mirror->_capsuleCollider->enabled());
  EXPECT_FALSE(mirror->body->activeSelf());
}

TEST_F(Pedestrians, JumpsAcrossANavigationLinkAndLandsBackInItsState) {
  Start(1);
  int id = Spawn(0, {-4, 0, -10});
  NPCController* n = Copy(0, id);
  n->currentWaypoint = WaypointNamed(0, "w5");
  n->movingToNext = true;
  n->agent->speed = 1;
  mc->With(0, [&] { n->MoveToNextWaypoint(true); });
  bool jumped = false;
  mc->RunUntil([&] {
    if (n->currentState == State::Jump) {
      jumped = true;
      EXPECT_EQ(BodyAnim(n), 1);
      EXPECT_FALSE(n->agent->enabled());
    }
    return jumped && n->currentState == State::Wandering;
  }, 60 * 20);
  EXPECT_TRUE(jumped);
  EXPECT_EQ(n->currentState, State::Wandering);
  EXPECT_TRUE(n->agent->enabled());
}

TEST_F(Pedestrians, AHitMidJumpKnocksItDownAndTheJumpDoesNotStandItUpAgain) {
  Start(1);
  int id = Spawn(0, {3, 0, -3});
  NPCController* n = Copy(0, id);
  mc->With(0, [&] { n->Jump(State::Wandering); });
  mc->Step(10);
  ASSERT_TRUE(n->jumping());
  mc->With(0, [&] { n->FallBack(n->transform().position() + engine::Vec3(0, 0, 1), 30); });
  EXPECT_FALSE(n->jumping());
  // It lies down and gets up by its clips; the jump never hands it back to wandering first.
  bool early = false;
  ASSERT_TRUE(mc->RunUntil([&] {
    early |= n->currentState == State::Wandering;
    return n->currentState == State::GettingUp;
  }, 600));
  EXPECT_FALSE(early);
}

}  // namespace
}  // namespace pedtest
