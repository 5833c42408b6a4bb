/*
 * Checks which trigger and collision callbacks arrive, on which side, in which step and in what
 * order. The tests place colliders, attach EventLogs, advance by fixed steps and read the recorded
 * strings back; one feeds contacts in by hand instead of letting shapes touch. A contact is
 * followed as Enter on its first step, Stay on later ones and Exit once it ends. Objects that
 * leave the world, sit under a body or are on an ignored layer pair get their own cases.
 */
#include "PhysicsFixture.h"

namespace physics_test {

class EventTest : public PhysicsTest {};

TEST_F(EventTest, TriggerEnterStayExitAsAKinematicBodyPassesThrough) {
  GameObject* zone = Box("zone", {0, 0, 0}, {2, 2, 2}, 0, true);
  EventLog& zl = Log(zone);
  GameObject* walker = Sphere("walker", {-3.1f, 0, 0}, 0.5f);
  EventLog& wl = Log(walker);
  Body(walker, true);

  std::vector<int> enterSteps, exitSteps;
  for (int i = 0; i < 30; ++i) {
    walker->transform().SetPosition({-3.1f + 0.25f * float(i), 0, 0});
    // Entries from this index on were logged during this step, which ties an event to its i.
    size_t before = zl.own.size();
    Step();
    for (size_t k = before; k < zl.own.size(); ++k) {
      if (zl.own[k] == "TriggerEnter:walker") enterSteps.push_back(i);
      if (zl.own[k] == "TriggerExit:walker") exitSteps.push_back(i);
    }
  }
  // Overlapping while |x| < 1.5: from x = -1.35 (step 7) to x = 1.4 (step 18).
  EXPECT_EQ(enterSteps, std::vector<int>{7});
  // Step 19 puts the walker at x = 1.65, the first place clear of the zone.
  EXPECT_EQ(exitSteps, std::vector<int>{19});
  // Stay covers steps 8 to 18; the Enter step sends none, so 12 overlapping steps give 11.
  EXPECT_EQ(zl.Count("TriggerStay:walker"), 11u);
  // Both sides hear it.
  EXPECT_EQ(wl.Count("TriggerEnter:zone"), 1u);
  EXPECT_EQ(wl.Count("TriggerStay:zone"), 11u);
  EXPECT_EQ(wl.Count("TriggerExit:zone"), 1u);
}

TEST_F(EventTest, TriggersNeedABodyOnOneSide) {
  GameObject* zone = Box("zone", {0, 0, 0}, {2, 2, 2}, 0, true);
  EventLog& zl = Log(zone);
  Box("wall", {0, 0, 0}, {1, 1, 1});  // static inside a static trigger: nothing
  Step(3);
  EXPECT_TRUE(zl.own.empty());
  // The crate also cuts into the wall, but the zone's log hears about the zone's own contacts and
  // nothing else.
  GameObject* crate = Box("crate", {0.5f, 0, 0}, {0.5f, 0.5f, 0.5f});
  Body(crate, false, false);  // a dynamic body without gravity, sitting in the zone
  Step();
  EXPECT_EQ(zl.own, std::vector<std::string>{"TriggerEnter:crate"});
}

TEST_F(EventTest, FallingBodyCollidesWithTheGround) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {20, 1, 20}, Layer("Build"));
  ground->SetTag("Ground");
  EventLog& gl = Log(ground);
  GameObject* ball = Sphere("ball", {0, 1, 0}, 0.5f, Layer("Player"));
  EventLog& bl = Log(ball);
  auto& rb = Body(ball);
  // The ball drops 0.5 before it touches, about 16 steps, so 60 steps leave more than 40 for
  // resting contact.
  Step(60);
  ASSERT_GE(bl.Count("CollisionEnter:ground"), 1u);
  EXPECT_EQ(bl.Count("CollisionEnter:ground"), 1u);
  EXPECT_EQ(bl.Count("CollisionExit:ground"), 0u);
  EXPECT_GT(bl.Count("CollisionStay:ground"), 10u);
  EXPECT_EQ(gl.Count("CollisionEnter:ball"), 1u);
  // The ball rests on the ground.
  EXPECT_NEAR(ball->transform().position().y, 0.5f, 0.02f);
  EXPECT_NEAR(rb.velocity().y, 0, 0.05f);

  const physics::Collision& enter = bl.collisions.front();
  EXPECT_EQ(enter.gameObject, ground);
  EXPECT_EQ(enter.tag(), "Ground");
  EXPECT_EQ(enter.layer(), Layer("Build"));
  EXPECT_EQ(enter.rigidbody, nullptr);
  EXPECT_EQ(enter.transform, &ground->transform());
  ASSERT_GE(enter.contactCount(), 1);
  EXPECT_NEAR(enter.point().y, 0, 0.02f);
  EXPECT_NEAR(enter.GetContact(0).normal.y, 1, 1e-3f);  // from the ground towards the ball
  EXPECT_GT(enter.relativeVelocity.y, 1) << "seen from the falling ball, the ground comes up";
  // The ground's copy of the same contact has the normal flipped and names the ball's body.
  const physics::Collision& other = gl.collisions.front();
  EXPECT_EQ(other.rigidbody, &rb);
  EXPECT_NEAR(other.GetContact(0).normal.y, -1, 1e-3f);

  // Thrown up, it leaves the ground.
  rb.SetVelocity({0, 10, 0});
  // At nearly 10 per second, three steps of 0.02 lift the ball almost 0.6 off the ground.
  Step(3);
  EXPECT_EQ(bl.Count("CollisionExit:ground"), 1u);
  EXPECT_EQ(gl.Count("CollisionExit:ball"), 1u);
}

TEST_F(EventTest, LeavingTheWorldEndsContactsAtOnce) {
  for (const char* how : {"deactivate", "disable", "destroy", "recycle"}) {
    SCOPED_TRACE(how);
    // Each case gets a fresh client and scene, so pointers from the previous round must not be
    // used past this call.
    SetUp();
    GameObject* zone = Box("zone", {0, 0, 0}, {4, 4, 4}, 0, true);
    EventLog& zl = Log(zone);
    GameObject* walker = Sphere("walker", {0, 0, 0}, 0.5f);
    Body(walker, true);
    Step();
    ASSERT_EQ(zl.own, std::vector<std::string>{"TriggerEnter:walker"});
    std::string h = how;
    if (h == "deactivate") {
      // No Step in between: the exit must be heard from within the call itself.
      walker->SetActive(false);
      EXPECT_EQ(zl.own.back(), "TriggerExit:walker");
    } else if (h == "disable") {
      walker->GetComponent<physics::SphereCollider>()->SetEnabled(false);
      EXPECT_EQ(zl.own.back(), "TriggerExit:walker");
    } else if (h == "destroy") {
      scene().Destroy(walker);
      Step();  // gone at the end of that frame
    } else {
      scene().Recycle(walker);
      EXPECT_EQ(zl.own.back(), "TriggerExit:walker");
    }
    Step(2);
    EXPECT_EQ(zl.Count("TriggerExit:walker"), 1u);
    EXPECT_EQ(zl.own.back(), "TriggerExit:walker");
  }
}

// Returns another object to its pool when something leaves this trigger.
struct PoolOnExit : engine::Component {
  GameObject* victim = nullptr;
  void OnTriggerExit(Collider&) override {
    // Runs while exits are being delivered; victim is cleared afterwards, so a later exit does not
    // recycle it again.
    if (victim) scene().Recycle(victim);
    victim = nullptr;
  }
};

TEST_F(EventTest, ExitsStillReachTheOtherSideWhenAHookPoolsOne) {
  GameObject* first = Box("first", {0, 0, 0}, {4, 4, 4}, 0, true);
  GameObject* second = Box("second", {0, 0, 0}, {4, 4, 4}, 0, true);
  // The hook on first pools second in the very step in which the walker leaves both, and the
  // walker must still hear exactly one exit from each.
  first->AddComponent<PoolOnExit>().victim = second;
  GameObject* walker = Sphere("walker", {0, 0, 0}, 0.5f);
  EventLog& wl = Log(walker);
  Body(walker, true);
  Step();
  ASSERT_EQ(wl.Count("TriggerEnter:first"), 1u);
  ASSERT_EQ(wl.Count("TriggerEnter:second"), 1u);
  walker->transform().SetPosition({20, 0, 0});  // out of both in one step
  Step();
  EXPECT_EQ(wl.Count("TriggerExit:first"), 1u);
  EXPECT_EQ(wl.Count("TriggerExit:second"), 1u);
  EXPECT_FALSE(second->activeSelf());
}

TEST_F(EventTest, ChildCollidersReportToTheirBodysObject) {
  GameObject* car = Object("car", {0, 3, 0});
  EventLog& carLog = Log(car);
  Body(car);
  GameObject* door = Box("door1", {1, 3, 0}, {0.5f, 1, 1}, 0, true);
  // Placed in world space and parented afterwards; the height check at the end relies on parenting
  // keeping that place.
  door->transform().SetParent(&car->transform());
  GameObject* hull = Box("hull", {0, 3, 0}, {2, 1, 4});
  hull->transform().SetParent(&car->transform());
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  // The sphere reaches from x = 1.2 to 1.6 and the door from 0.75 to 1.25, so they overlap by
  // 0.05, while the hull ends at x = 1 and is not touched.
  GameObject* player = Sphere("player", {1.4f, 3, 0}, 0.2f);
  Body(player, true);
  player->transform().SetParent(&car->transform());  // it rides along, inside the door trigger
  Step(60);
  EXPECT_EQ(carLog.Count("CollisionEnter:ground"), 1u);
  EXPECT_EQ(carLog.Count("TriggerEnter:player"), 1u);
  EXPECT_EQ(carLog.Count("TriggerExit:player"), 0u);
  // The door and the hull of one body never meet each other.
  for (auto& e : carLog.own) EXPECT_EQ(e.find("hull"), std::string::npos) << e;
  EXPECT_NEAR(car->transform().position().y, 0.5f, 0.05f);
}

TEST_F(EventTest, LayerMatrixKeepsLayersApart) {
  Box("ground", {0, -0.5f, 0}, {20, 1, 20}, Layer("Build"));
  GameObject* ghost = Sphere("ghost", {0, 1, 0}, 0.5f, Layer("Zombie"));
  EventLog& log = Log(ghost);
  Body(ghost);
  world().IgnoreLayerCollision(Layer("Build"), Layer("Zombie"));
  EXPECT_FALSE(world().collisionMatrix().Collides(Layer("Zombie"), Layer("Build")));
  // Free fall for 50 steps covers about 5, from y = 1 to roughly -4.
  Step(50);
  EXPECT_TRUE(log.own.empty());
  EXPECT_LT(ghost->transform().position().y, -1.0f);  // fell through
  // Queries use masks, not the matrix.
  EXPECT_TRUE(world().Raycast({0, 5, 0}, {0, -1, 0}, 10, {.layerMask = engine::Layers::GetMask({"Build"})}));
}

TEST_F(EventTest, InjectedContactsDriveTheSameEvents) {
  // Two static colliders never touch on their own.
  GameObject* a = Box("a", {0, 0, 0}, {1, 1, 1});
  GameObject* b = Box("b", {10, 0, 0}, {1, 1, 1});
  b->SetTag("Car");
  EventLog& al = Log(a);
  EventLog& bl = Log(b);
  auto& ca = *a->GetComponent<physics::BoxCollider>();
  auto& cb = *b->GetComponent<physics::BoxCollider>();
  // Point, normal and relative velocity are given as the first collider sees them; b receives the
  // same point with the other two negated.
  world().InjectContact(ca, cb, {5, 0, 0}, {-1, 0, 0}, {2, 0, 0});
  Step();
  ASSERT_EQ(al.own, std::vector<std::string>{"CollisionEnter:b"});
  // This reference points into a growing vector, so it has to be read before a later step adds an
  // entry.
  const physics::Collision& c = al.collisions.back();
  EXPECT_EQ(c.tag(), "Car");
  EXPECT_EQ(c.point(), Vec3(5, 0, 0));
  EXPECT_EQ(c.GetContact(0).normal, Vec3(-1, 0, 0));
  EXPECT_EQ(c.relativeVelocity, Vec3(2, 0, 0));
  EXPECT_EQ(c.thisCollider, &ca);
  EXPECT_EQ(bl.collisions.back().GetContact(0).normal, Vec3(1, 0, 0));
  EXPECT_EQ(bl.collisions.back().relativeVelocity, Vec3(-2, 0, 0));
  // One injection counts for one step: renewed here it gives Stay, and the second step, without
  // it, gives Exit.
  world().InjectContact(ca, cb, {5, 0, 0});
  Step();
  Step();
  EXPECT_EQ(al.own, (std::vector<std::string>{"CollisionEnter:b", "CollisionStay:b", "CollisionExit:b"}));
  // The exit carries the last contact seen.
  EXPECT_EQ(al.collisions.back().point(), Vec3(5, 0, 0));

  // A trigger on either side makes it a trigger contact.
  cb.SetIsTrigger(true);
  world().InjectTrigger(cb, ca);
  Step();
  Step();
  EXPECT_EQ(bl.Count("TriggerEnter:a"), 1u);
  EXPECT_EQ(bl.Count("TriggerExit:a"), 1u);
  EXPECT_EQ(al.Count("TriggerEnter:b"), 1u);
}

TEST_F(EventTest, TriggersComeBeforeCollisionsInAFixedOrder) {
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  GameObject* zone = Box("zone", {0, 0, 0}, {20, 2, 20}, 0, true);
  Log(zone);
  for (int i = 0; i < 3; ++i) {
    // Spacing 2 with radius 0.5 keeps the balls apart, and a centre at 0.5 has them touching the
    // ground from the start.
    GameObject* ball = Sphere("ball" + std::to_string(i), {float(i) * 2, 0.5f, 0}, 0.5f);
    Log(ball);
    Body(ball);
  }
  Step(2);
  // Enter on the first step; stays after; triggers first, pair by pair in joining order.
  std::vector<std::string> firstStep(events.begin(), events.begin() + 12);
  // Twelve entries: six trigger enters and three collision enters from step one, then the first
  // three stays of step two. The ground has no log, so each collision appears from the ball's side
  // alone.
  EXPECT_EQ(firstStep, (std::vector<std::string>{
                           "zone<TriggerEnter:ball0", "ball0<TriggerEnter:zone", "zone<TriggerEnter:ball1",
                           "ball1<TriggerEnter:zone", "zone<TriggerEnter:ball2", "ball2<TriggerEnter:zone",
                           "ball0<CollisionEnter:ground", "ball1<CollisionEnter:ground",
                           "ball2<CollisionEnter:ground", "zone<TriggerStay:ball0", "ball0<TriggerStay:zone",
                           "zone<TriggerStay:ball1"}));
}

}  // namespace physics_test
