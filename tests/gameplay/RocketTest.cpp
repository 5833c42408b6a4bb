// Rockets: launched and flown on the shooter's phone, set off on every phone,
// the blast's damage found and sent by the shooter's phone alone.
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/cars/CarController.h"
#include "gameplay/player/Rocket.h"
#include "PedestrianFixture.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/SphereCollider.h"

namespace {

// The shipped content, and an explosion of radius 8 for the cover ray's reach.
std::shared_ptr<const engine::Content> RocketContent() {
  auto c = std::make_shared<engine::Content>(*pedtest::PedContent());
  // The scale of 8 serves as the blast radius. The Explosion tag matters as well, because
  // Explosions counts effects by tag and so sees this one like the shipped one.
  c->AddTemplate("BigExplosion", engine::Json::parse(R"({"name": "BigExplosion", "tag": "Explosion",
    "layer": "Ignore Raycast", "scale": [8, 8, 8]})"));
  return c;
}

class Rockets : public pedtest::Pedestrians {
 protected:
  // Two phones are started before each test, so the test bodies do not call Start themselves.
  void SetUp() override { Start(2, RocketContent()); }
  // Phone i launches from `from` towards `to`; its own rocket.
  gameplay::Rocket* Fire(int i, engine::Vec3 from, engine::Vec3 to, float speed = 4, float damage = 30) {
    // SpawnRocket's result is not used here, so the new rocket is found as the one missing from
    // this earlier list. A rocket reused from the pool is found too, since it was not flying when
    // the list was taken. Null means that nothing was launched.
    auto before = Flying(i);
    gameplay::PlayerController* pc = Character(i, i);
    mc->With(i, [&] { pc->SpawnRocket(from, to, speed, damage); });
    for (auto* r : Flying(i))
      if (std::find(before.begin(), before.end(), r) == before.end()) return r;
    return nullptr;
  }
  // Rockets resting in the pool are not expected in this list, so the tests read an empty result
  // as "returned to the pool".
  std::vector<gameplay::Rocket*> Flying(int i) { return mc->scene(i).FindObjectsOfType<gameplay::Rocket>(); }
  int Explosions(int i) { return int(mc->scene(i).FindGameObjectsWithTag("Explosion").size()); }
  // Phone i's own character, standing at p once every phone's copy is there too.
  gameplay::PlayerController* StandAt(int i, engine::Vec3 p) {
    // The shooter's phone looks for victims among its own copies. Firing before they have caught
    // up would test the blast against old positions, hence the wait until each copy is within 0.05
    // of p.
    MoveCharacter(i, p);
    EXPECT_TRUE(mc->RunUntil([&] {
      for (int k = 0; k < mc->size(); ++k)
        if (engine::Distance(Character(k, i)->transform().position(), p) > 0.05f) return false;
      return true;
    }, 120));
    return Character(i, i);
  }
  // Stands in phone i's scene alone, which is enough for cover because the shooter's phone decides
  // who is hit.
  void Wall(int i, engine::Vec3 at, engine::Vec3 size) {
    engine::GameObject* go = mc->scene(i).CreateGameObject("Wall");
    go->SetLayer(engine::Layers::NameToLayer("Build"));
    go->transform().SetPosition(at);
    go->AddComponent<physics::BoxCollider>().SetSize(size);
  }
  // Reads the owner's own copy, so damage found on the shooter's phone shows here only after it
  // has reached the owner.
  float Health(int owner) { return Character(owner, owner)->health; }
};

TEST_F(Rockets, FliesOnTheShooterOnlyAndExplodesOnEveryPhone) {
  StandAt(0, {-15, 0, 15});
  StandAt(1, {15, 0, -15});
  mc->Step(2);
  gameplay::Rocket* r = Fire(0, {-15, 1, 15}, {-15, 1, 9});
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->targetPoint.y, 0.95f, 1e-5f) << "aimed 0.05 low";
  EXPECT_EQ(r->ownerViewID, Character(0, 0)->view()->id());
  // The w part is the cosine of half the turn, so facing -z, a half turn, gives about 0.
  EXPECT_NEAR(r->transform().rotation().w, engine::Euler(0, 180, 0).w, 1e-4f) << "turned towards -z only";
  int id = r->GetComponent<net::NetView>()->id();
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(1).findView(id) != nullptr; }, 10));
  auto* copy = mc->net(1).findView(id)->GetComponent<gameplay::Rocket>();
  double launched = mc->scene(0).timeAsDouble();
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(0) > 0; }, 300));
  double flight = mc->scene(0).timeAsDouble() - launched;
  // The path is 6 long, the rocket goes off within 0.2 of its target and flies at 4 per second:
  // 5.8 / 4 = 1.45 seconds.
  EXPECT_NEAR(flight, (6.0 - 0.2) / 4.0, 0.05);
  // The other phone never moved its copy itself: it saw it move through the sync.
  EXPECT_EQ(copy->speed, 0.0f);
  EXPECT_EQ(copy->direction, engine::Vec3(0.0f));
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(1) > 0; }, 30));
  EXPECT_TRUE(LogHas(0, "Ракета взорвалась!"));
  // Back in the pool everywhere.
  mc->Step(3);
  EXPECT_TRUE(Flying(0).empty());
  EXPECT_TRUE(Flying(1).empty());
  // The effect is brief.
  mc->RunFor(1.5f);
  EXPECT_EQ(Explosions(0), 0);
  EXPECT_EQ(Explosions(1), 0);
}

TEST_F(Rockets, TheBlastDamagesOncePerColliderInReachFromTheShootersPhone) {
  StandAt(0, {-15, 0, 15});
  StandAt(1, {-15, 0, 8.5f});
  mc->Step(2);
  // A second collider on phone 0's copy of the other character: the shooter's phone finds both.
  gameplay::PlayerController* target = Character(0, 1);
  // The extra collider hangs on phone 0's copy alone. A second hit therefore proves that the
  // search ran on the shooter's phone and not on the victim's.
  engine::GameObject* part = mc->scene(0).CreateGameObject("Shoulder", &target->transform());
  part->SetTag("Player");
  part->SetLayer(engine::Layers::NameToLayer("Player"));
  part->transform().SetLocalPosition({0, 1.3f, 0});
  part->AddComponent<physics::SphereCollider>().SetRadius(0.2f);
  Fire(0, {-15, 1, 15}, {-15, 0.6f, 9.2f});
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(0) > 0; }, 300));
  mc->Step(3);
  // Two colliders at the default 30 each take 60 and leave 40.
  EXPECT_FLOAT_EQ(Health(1), 100 - 2 * 30);
  EXPECT_FLOAT_EQ(Health(0), 100) << "the shooter stood 6 m away";
  mc->RunFor(1.0f);
  EXPECT_FLOAT_EQ(Health(1), 40) << "one blast, no more";
}

TEST_F(Rockets, ARocketBesideTheMuzzleExplodesAtOnceAndHurtsItsShooter) {
  gameplay::PlayerController* self = StandAt(0, {-15, 0, 15});
  StandAt(1, {15, 0, -15});
  mc->Step(2);
  // The aim is lowered by 0.05, from 0.75 to 0.70, so the target is 0.1 up and 0.05 ahead, about
  // 0.11 away. The damage of 100 equals full health, so one hit has to kill.
  Fire(0, {-15, 0.6f, 15.3f}, {-15, 0.75f, 15.35f}, 4, 100);  // within 0.2 of where it starts
  mc->Step(1);
  EXPECT_EQ(Explosions(0), 1);
  mc->Step(2);
  EXPECT_FLOAT_EQ(self->health, 0);
  EXPECT_TRUE(self->_isDead);
  // Must stop the test when there is no attacker, because the next check reads the value.
  ASSERT_TRUE(self->lastHitPlayerID.has_value());
  EXPECT_EQ(*self->lastHitPlayerID, self->view()->id()) << "its own view is the attacker";
}

// Reach has two limits, the radius given by the effect's scale and the length of the cover ray.
// With BigExplosion a character at 6 is inside the radius of 8 and must still go unhurt, while the
// shipped effect hurts at 2 and not at 3.
TEST_F(Rockets, CoverAndTheRayReachDecideWhoIsHit) {
  StandAt(0, {-15, 0, 15});
  mc->Step(2);
  struct Case {
    const char* what;
    engine::Vec3 target;     // where phone 1's character stands
    bool wall;               // a wall between the blast and it
    bool ignoreObstacles;
    const char* explosion;   // the effect, whose scale is the radius
    bool hurt;
  };
  // The rocket goes off at (0, 0.55, 0).
  const std::vector<Case> cases = {
      {"in the open", {0, 0, 2}, false, false, "Explosion", true},
      {"behind a wall", {0, 0, 2}, true, false, "Explosion", false},
      {"behind a wall, ignoring cover", {0, 0, 2}, true, true, "Explosion", true},
      {"in reach but past the cover ray", {0, 0, 6}, false, false, "BigExplosion", false},
      {"out of reach", {0, 0, 3}, false, false, "Explosion", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gameplay::PlayerController* victim = StandAt(1, c.target);
    // The same character serves in each case, so the damage of the case before has to be undone
    // first.
    victim->health = 100;
    // The blast's trigger knocks over whoever stands in it, cover or not; this is about the rocket's own hit.
    victim->forceExplosion = 0;
    mc->Step(3);
    // The wall fills z 0.9 to 1.1 up to a height of 2, between the blast at z 0 and the character
    // at z 2.
    if (c.wall) Wall(0, {0, 1, 1}, {4, 2, 0.2f});
    // The start is about 0.3 from the target, more than the 0.2 at which a rocket goes off. That
    // leaves time to set the two fields below before the blast reads them.
    gameplay::Rocket* r = Fire(0, {0, 0.6f, -0.3f}, {0, 0.6f, 0}, 4);
    ASSERT_NE(r, nullptr);
    // Both fields are set in each case, because the pool may hand back the rocket of an earlier
    // case with its old values.
    r->ignoreObstacles = c.ignoreObstacles;
    r->explosionPref.name = c.explosion;
    ASSERT_TRUE(mc->RunUntil([&] { return Flying(0).empty(); }, 120));
    mc->Step(3);
    EXPECT_EQ(victim->health < 100, c.hurt) << victim->health;
    // A wall left standing would shield the victims of the cases that follow.
    if (c.wall)
      if (auto* w = mc->scene(0).Find("Wall")) mc->scene(0).Destroy(w);
    // Gives the effect time to end before the next victim steps up.
    mc->RunFor(1.0f);
  }
}

TEST_F(Rockets, ALongFrameLandsOnTheTargetInsteadOfJumpingIt) {
  StandAt(0, {-15, 0, 15});
  mc->Step(2);
  gameplay::Rocket* r = Fire(0, {0, 1, 0}, {0, 1, -3}, 100);
  ASSERT_NE(r, nullptr);
  // At speed 100 half a second covers 50 units, while the target is 3 away. The step has to be cut
  // short at the target, or the rocket would pass it without ever being within 0.2.
  mc->runtime().Step(0.5f);  // 50 units of flight in one frame
  EXPECT_EQ(Explosions(0), 1);
  mc->Step(3);
  EXPECT_TRUE(Flying(0).empty()) << "it went back to the pool";
  EXPECT_TRUE(Flying(1).empty());
}

TEST_F(Rockets, APooledRocketIsUsedAgainAndOnlyItsNewShooterFliesIt) {
  StandAt(0, {-15, 0, 15});
  StandAt(1, {15, 0, -15});
  mc->Step(2);
  gameplay::Rocket* first = Fire(0, {-15, 1, 15}, {-15, 1, 12});
  ASSERT_TRUE(mc->RunUntil([&] { return Flying(0).empty() && Flying(1).empty(); }, 300));
  // Remembers which object phone 0 used, to be compared with the copy it gets for phone 1's
  // rocket.
  engine::Ref<gameplay::Rocket> kept = first;
  // The old effects must be gone first, or the later checks on Explosions would count them as the
  // new rocket's.
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(0) == 0 && Explosions(1) == 0; }, 120));
  // Phone 1 fires: phone 0's copy of it is phone 0's old rocket, which must not fly on by itself.
  gameplay::Rocket* second = Fire(1, {15, 1, -15}, {15, 1, -11});
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->speed > 0);
  int id = second->GetComponent<net::NetView>()->id();
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).findView(id) != nullptr; }, 10));
  auto* copy = mc->net(0).findView(id)->GetComponent<gameplay::Rocket>();
  EXPECT_EQ(copy, kept.get()) << "taken from the pool";
  // Zero here shows that the speed of 4 from the object's first flight was cleared; with it left
  // over, phone 0 would move the copy itself as well as through the sync.
  EXPECT_EQ(copy->speed, 0.0f);
  mc->Step(1);
  EXPECT_EQ(Explosions(0), 0);
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(0) > 0 && Explosions(1) > 0; }, 300));
  mc->Step(3);
  EXPECT_TRUE(Flying(0).empty());
  EXPECT_TRUE(Flying(1).empty());
}

TEST_F(Rockets, AnExplosionFromAnyoneButTheRocketsOwnerIsDropped) {
  StandAt(0, {-15, 0, 15});
  // One unit from the launch point, so a blast set off early would show in this character's
  // health.
  StandAt(1, {-14, 0, 15});
  mc->Step(2);
  // The flight takes (10 - 0.2) / 4 = 2.45 seconds, so the rocket is still in the air when the
  // checks run and cannot have gone off by itself.
  gameplay::Rocket* r = Fire(0, {-15, 1, 15}, {-15, 1, 5});
  int id = r->GetComponent<net::NetView>()->id();
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(1).findView(id) != nullptr; }, 10));
  // Clears what was logged so far, so the match below must come from the refused call.
  mc->client(0).log().ClearHistory();
  mc->With(1, [&] { mc->net(1).findView(id)->rpc("Explosion", net::Target::All); });
  mc->Step(3);
  EXPECT_EQ(Explosions(0), 0);
  EXPECT_EQ(Explosions(1), 0);
  EXPECT_FALSE(Flying(0).empty()) << "it flies on";
  EXPECT_TRUE(LogHas(0, "Explosion"));
  EXPECT_FLOAT_EQ(Health(1), 100);
}

TEST_F(Rockets, TheBlastReachesPedestriansAndCarsByTheirOwnCalls) {
  StandAt(0, {-15, 0, 15});
  StandAt(1, {15, 0, -15});
  mc->Step(2);
  // Phone 1 owns both the pedestrian and the car while phone 0 shoots, so the damage has to cross
  // the network to reach their owner.
  int npc = Spawn(1, {-1.2f, 0, 0.5f});
  // The return type is spelled out because the lambda can return either nullptr or a pointer, from
  // which the compiler could not deduce one type.
  gameplay::CarController* car = mc->With(1, [&]() -> gameplay::CarController* {
    engine::GameObject* go =
        mc->net(1).instantiate("Car_Sedan", {3, 0.5f, 0}, gameplay::CarController::BodyRotation(0), 0);
    return go ? go->GetComponent<gameplay::CarController>() : nullptr;
  });
  ASSERT_NE(car, nullptr);
  int carId = car->view()->id();
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).findView(carId) != nullptr; }, 30));
  mc->Step(5);
  // The pedestrian stands about 1.3 from the blast. The car's centre is 3 away, but its body
  // reaches closer.
  Fire(0, {0, 0.6f, -0.3f}, {0, 0.6f, 0}, 4, 20);
  ASSERT_TRUE(mc->RunUntil([&] { return Explosions(0) > 0; }, 120));
  mc->Step(4);
  // Health is checked on both phones, not just on the owner's copy as for characters. With a
  // damage of 20 the checks ask merely for a loss, not for an exact amount.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(Copy(i, npc)->health, 100) << "every copy of the pedestrian";
    auto* c = mc->net(i).findView(carId)->GetComponent<gameplay::CarController>();
    EXPECT_LT(c->health, 100) << "every copy of the car";
  }
}

}  // namespace
