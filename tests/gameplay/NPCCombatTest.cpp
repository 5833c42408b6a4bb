// Pedestrians in a fight, on several phones: damage on every copy, falls and
// death on the owner, the kill credit on the attacker's phone, turning on an
// attacker and shooting, gangs and speech for late joiners, and forged calls.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "PedestrianFixture.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"

namespace pedtest {
namespace {

using gameplay::NPCController;
using gameplay::PlayerController;

// Adds damage calls, view ids and late joiners to the pedestrian fixture. In Copy and Character
// the first index is the phone whose scene is searched; the second names the pedestrian's view id
// or the player whose character is wanted. Character(0, 1) is thus phone 1's character as phone 0
// sees it.
class PedestrianCombat : public Pedestrians {
 protected:
  // Phone `from` sends the damage call on its copy of the pedestrian, naming `attackerView` (0: none).
  void Hit(int from, int pedId, float damage, float push, int attackerView) {
    // The call is made as phone `from`, because receivers compare the sender with the owner of the
    // view it names.
    mc->With(from, [&] {
      Copy(from, pedId)->view()->rpc(
          "RPC_TakeDamage", net::Target::All,
          {engine::Vec3(0, 0, -20), damage, attackerView ? net::Value(int32_t(attackerView)) : net::Value(), false,
           push, net::Value()});
    });
    // Gives the call time to arrive, so callers can check the other phones' copies right away.
    mc->Step(2);
  }
  // Taken from the phone that owns the character; the same id finds its mirrors on the other
  // phones.
  int CharacterView(int i) { return Character(i, i)->view()->id(); }
  // A new phone joins the room; its copy of the pedestrian once it has started (null if none came).
  NPCController* JoinLate(int pedId) {
    int late = mc->AddClient();
    EXPECT_TRUE(mc->Connect(late));
    Enter(late);
    EXPECT_TRUE(mc->JoinRoom(late, "peds"));
    // These are EXPECT checks because ASSERT needs a function returning void. A failed join
    // therefore still reaches the return, and callers test the result for null.
    EXPECT_TRUE(mc->RunUntil([&] { return Copy(late, pedId) && Copy(late, pedId)->hasStarted; }, 300));
    mc->Step(2);
    return Copy(late, pedId);
  }
};

TEST_F(PedestrianCombat, AHitLowersHealthEverywhereTheOwnerDecidesTheFallAndTheAttackersPhoneCreditsOnce) {
  // Phone 0 spawns and owns the pedestrian; phone 1 is the B of the messages and the one that
  // hits.
  Start(2);
  int id = Spawn(0, {-3, 0, 3});
  NPCController* own = Copy(0, id);
  NPCController* onB = Copy(1, id);
  Hit(1, id, 20, 0, CharacterView(1));
  EXPECT_FLOAT_EQ(own->health, 80);
  EXPECT_FLOAT_EQ(onB->health, 80);
  EXPECT_EQ(own->target.get(), &Character(0, 1)->gameObject()) << "the attacker is the one to flee from";
  EXPECT_EQ(own->currentState, State::Fleeing) << "a light hit: the owner picks the next state";
  EXPECT_EQ(onB->currentState, State::Wandering) << "a mirror decides nothing";
  EXPECT_TRUE(LogHas(0, "Новая Цель Игрок"));

  // 80 - 30 leaves 50. The fall follows from the size of this one hit, 30 being above 25, not from
  // the health left.
  Hit(1, id, 30, 0, CharacterView(1));
  EXPECT_EQ(own->currentState, State::Falling) << "above 25 knocks down, even with no push";
  EXPECT_FLOAT_EQ(onB->health, 50);
  EXPECT_TRUE(mc->RunUntil([&] { return onB->body->activeSelf() && !onB->legs->activeSelf(); }, 60))
      << "B sees it fall: the whole-body sprite comes with the owner's stream";

  // 60 is more than the 50 left. Health stops at 0 instead of going to -10, which is why later
  // hits on the body find it at 0.
  Hit(1, id, 60, 0, CharacterView(1));
  EXPECT_TRUE(own->_isDead);
  EXPECT_FALSE(onB->_isDead) << "only the owner records the death";
  EXPECT_EQ(onB->killCredits(), 1) << "credited on the phone that owns the attacker's view";
  EXPECT_EQ(own->killCredits(), 0);
  // Hits on the falling body before its collider goes find the health at 0 on B again.
  Hit(1, id, 10, 0, CharacterView(1));
  // The same hit again with nobody named, which must neither credit nor fail.
  Hit(1, id, 10, 0, 0);
  EXPECT_EQ(onB->killCredits(), 1) << "once per death";
  EXPECT_FLOAT_EQ(own->health, 0);

  // The corpse lies down, sinks and stops colliding; it does not get up.
  ASSERT_TRUE(mc->RunUntil([&] { return own->currentState == State::GettingUp && own->rb->isKinematic(); }, 600));
  // A living pedestrian would have time to leave GettingUp in these steps; the corpse must still
  // be in it.
  mc->Step(60);
  EXPECT_FALSE(own->_capsuleCollider->enabled());
  EXPECT_EQ(own->currentState, State::GettingUp);
}

TEST_F(PedestrianCombat, AnotherPhonesHitOnTheFallingBodyBringsNoSecondCredit) {
  Start(3);
  int id = Spawn(0, {-3, 0, 3});
  // 100 is exactly the full health, so this first hit is already fatal.
  Hit(1, id, 100, 0, CharacterView(1));
  ASSERT_TRUE(Copy(0, id)->_isDead);
  // The body falls on: phone 2's character hits it, phone 1's again, on copies that never record the death.
  Hit(2, id, 10, 0, CharacterView(2));
  // Phone 1 has its credit by now, so a repeat from it must not count a second time either.
  Hit(1, id, 10, 0, CharacterView(1));
  EXPECT_EQ(Copy(1, id)->killCredits(), 1);
  EXPECT_EQ(Copy(2, id)->killCredits(), 0) << "the credit goes with the first fatal hit only";
  EXPECT_EQ(Copy(0, id)->killCredits(), 0);
}

TEST_F(PedestrianCombat, ACarThatRunsAPedestrianDownCreditsItsDriver) {
  Start(2);
  int id = Spawn(0, {-3, 0, 3});
  // Phone 1 creates the car and so owns its view, which lets it name that view in the damage call.
  engine::GameObject* carGo = mc->With(1, [&] {
    return mc->net(1).instantiate("Car_Sedan", {12, 0.5f, -12}, engine::Euler(90.0f, 0.0f, 0.0f));
  });
  ASSERT_NE(carGo, nullptr);
  auto* car = carGo->GetComponent<gameplay::CarController>();
  ASSERT_TRUE(car && car->driver);
  // Seats the character by parenting alone, without the boarding steps; the driver is found
  // through the seat.
  Character(1, 1)->transform().SetParent(car->driver.get());
  // The view named is the car's, not the character's. The log line checked below shows that the
  // kill was traced on to the character in the driver's seat.
  Hit(1, id, 100, 0, carGo->GetComponent<net::NetView>()->id());
  EXPECT_TRUE(Copy(0, id)->_isDead);
  EXPECT_EQ(Copy(1, id)->killCredits(), 1) << "the driver's phone credits its player";
  EXPECT_TRUE(LogHas(1, "killed by character " + std::to_string(CharacterView(1))));
}

TEST_F(PedestrianCombat, LightOrHeavyHitsByDamageAndPush) {
  Start(1);
  struct Case {
    float damage, push;
    bool falls;
  };
  // 25 is the limit itself and does not knock down, while 30 does. A push of 0.5 is enough even
  // with a damage of 10, and a hit of 0 and 0 leaves the health at 100.
  const Case cases[] = {{25, 0, false}, {30, 0, true}, {10, 0.5f, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    int id = Spawn(0, {-3, 0, -3});
    NPCController* n = Copy(0, id);
    Hit(0, id, c.damage, c.push, CharacterView(0));
    EXPECT_EQ(n->currentState == State::Falling, c.falls);
    EXPECT_FLOAT_EQ(n->health, 100 - c.damage);
    // Removed on its owner's phone, so the next case starts with full health and nobody else at
    // the same spot.
    mc->With(0, [&] { mc->net(0).destroy(&n->gameObject()); });
    mc->Step(2);
  }
}

TEST_F(PedestrianCombat, APedestrianHitByAnotherStopsItsVolleyAndTurnsOnIt) {
  Start(1);
  int a = Spawn(0, {-3, 0, 3});
  int b = Spawn(0, {-3, 0, 6});
  NPCController* shooter = Copy(0, a);
  NPCController* other = Copy(0, b);
  shooter->target = &Character(0, 0)->gameObject();
  shooter->ChangeState(State::Chasing);
  // Puts the pedestrian in the middle of a volley by hand: posture taken, next shot blocked, gun
  // shown.
  shooter->_isShoot = true;
  shooter->canShoot = false;
  shooter->gunGroup->SetActive(true);
  // 5 is a light hit, so the pedestrian stays on its feet and picks a new target. The view named
  // belongs to another pedestrian, not to a player.
  Hit(0, a, 5, 0, other->view()->id());
  EXPECT_FALSE(shooter->_isShoot);
  // The interrupted volley would have released this itself at its end; since it was stopped, the
  // hit has to.
  EXPECT_TRUE(shooter->canShoot);
  EXPECT_FALSE(shooter->gunGroup->activeSelf());
  EXPECT_EQ(shooter->target.get(), &other->gameObject());
  EXPECT_TRUE(LogHas(0, "Новая Цель НПС"));
}

TEST_F(PedestrianCombat, ACorneredPedestrianTurnsOnItsAttackerAndShootsWithinReach) {
  Start(2);
  // At the edge of the ground: nothing on "Build" lies behind it within 10.
  int id = Spawn(0, {19.5f, 0, -15});
  NPCController* n = Copy(0, id);
  PlayerController* victim = Character(1, 1);
  // The character stands 1.2 away on the inner side, so running from it leads towards the edge.
  MoveCharacter(1, {18.3f, 0, -15});
  mc->Step(5);
  // A light hit, so the pedestrian flees first; it starts to chase when it finds no way out.
  Hit(1, id, 5, 0, CharacterView(1));
  EXPECT_EQ(n->currentState, State::Fleeing);
  ASSERT_TRUE(mc->RunUntil([&] { return n->currentState == State::Chasing; }, 120)) << "cornered";
  ASSERT_TRUE(mc->RunUntil([&] { return n->_isShoot; }, 300)) << "within reach and in sight";
  EXPECT_TRUE(n->gunGroup->activeSelf());
  EXPECT_TRUE(n->agent->isStopped);
  ASSERT_TRUE(mc->RunUntil([&] { return victim->health < victim->maxHealth; }, 600)) << "its volley hits";
  EXPECT_NE(n->pickedWeapon, 0);
  // The pick is made on the owner and sent, so both copies have to end up with the same sprite.
  EXPECT_EQ(n->spriteRendererWeapon->sprite, Copy(1, id)->spriteRendererWeapon->sprite)
      << "the other phones show the weapon it picked";
  EXPECT_EQ(n->animCorpus->GetInteger("anim"), 3);

  // A target that walks away beyond 10 is given up.
  MoveCharacter(1, {5, 0, -15});
  ASSERT_TRUE(mc->RunUntil([&] { return n->currentState == State::Wandering; }, 120));
  EXPECT_FALSE(n->target);
  EXPECT_FALSE(n->_isShoot);
}

TEST_F(PedestrianCombat, ALateJoinerSeesTheSpeechBubbleButNoGangHead) {
  Start(2);
  int id = Spawn(0, {2, 0, 2});
  NPCController* own = Copy(0, id);
  // The head sprite is what players see of gang membership, so it is compared along with the flag.
  auto headOf = [](NPCController* n) { return n->head[0]->GetComponent<engine::SpriteRenderer>()->sprite; };
  mc->With(0, [&] { own->view()->rpc(&NPCController::SetIsBandit, net::Target::All, true, 1); });
  const std::string line = "Где тут остановка, не подскажете?";
  mc->With(0, [&] { own->OnMessageSubmit("first line"); });
  mc->Step(2);
  // Sent while the first line is still up, so it is dropped, not queued.
  mc->With(0, [&] { own->OnMessageSubmit("a second line while one shows"); });
  mc->Step(2);
  EXPECT_EQ(Copy(1, id)->messageDisplay->text, "first line") << "no new line while one is shown";
  // Longer than the 4 s of the first line, so the next submit finds the bubble free.
  mc->RunFor(5);
  EXPECT_EQ(Copy(1, id)->messageDisplay->text, "") << "10 characters show 4 s";
  mc->With(0, [&] { own->OnMessageSubmit(line); });
  mc->Step(2);
  EXPECT_TRUE(Copy(1, id)->isBandit);
  EXPECT_EQ(headOf(Copy(1, id)), own->banditHeadSprites[1]);

  NPCController* seen = JoinLate(id);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->messageDisplay->text, line) << "only the latest line is kept for late joiners";
  EXPECT_TRUE(seen->isMessageDisplayed);
  EXPECT_FALSE(seen->isBandit) << "gang membership is not kept for late joiners";
  // Sprite 0 is what the late copy wears, while the phones that heard the gang call show sprite 1.
  EXPECT_EQ(headOf(seen), own->banditHeadSprites[0]);
}

TEST_F(PedestrianCombat, ALateJoinerShowsASpokenLineOnlyForWhatIsLeftOfItsTime) {
  Start(2);
  int id = Spawn(0, {2, 0, 2});
  NPCController* own = Copy(0, id);
  // Ten characters show 4 s: gone before this phone joins.
  mc->With(0, [&] { own->OnMessageSubmit("first line"); });
  mc->RunFor(5);
  NPCController* seen = JoinLate(id);
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(seen->isMessageDisplayed) << "a line that already ran out does not show again";
  EXPECT_EQ(seen->messageDisplay->text, "");

  // A fresh line: the next joiner shows it and takes it down when the speaker's phone does.
  mc->With(0, [&] { own->OnMessageSubmit("new line 1"); });
  // The line also has ten characters, so of its 4 s at most 3 are left when the next phone begins
  // to join.
  mc->RunFor(1);
  NPCController* next = JoinLate(id);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->isMessageDisplayed);
  EXPECT_EQ(next->messageDisplay->text, "new line 1");
  // The speaker's own bubble is the clock here: the late copy must be clear within two steps of
  // it, not a full 4 s after joining.
  ASSERT_TRUE(mc->RunUntil([&] { return !own->isMessageDisplayed; }, 600));
  mc->Step(2);
  EXPECT_FALSE(next->isMessageDisplayed) << "it shows for what was left of the line's time";
}

TEST_F(PedestrianCombat, TheGangRollTurnsOnTheRecordedDistrictAndRecordsTheClosestOne) {
  Start(2);
  struct Case {
    const char* what;
    engine::Vec3 at;               // w0..w3 lie in district 1, w4 and w5 in district 0
    std::optional<int> recorded;   // the district of an earlier life
    bool member;
    std::optional<int> district;   // recorded after the roll
  };
  // A recorded district outweighs the place: 0 refuses membership even when standing in district
  // 1, and 1 grants it even in district 0. With nothing recorded the roll succeeds in both places
  // and stores the district found there.
  const Case cases[] = {
      {"new, in district 1", {2, 0, 1}, std::nullopt, true, 1},
      {"new, in district 0: a member without a gang", {-4, 0, -9}, std::nullopt, true, 0},
      {"recorded 0, now in district 1", {2, 0, 1}, 0, false, 0},
      {"recorded 1, now in district 0", {-4, 0, -9}, 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int id = Spawn(0, c.at);
    NPCController* own = Copy(0, id);
    // Both copies are reset, since what happened after the spawn may already have set these
    // values, and both are compared after the roll.
    for (int i = 0; i < 2; ++i) {
      Copy(i, id)->isBandit = false;
      Copy(i, id)->currentDistrict = c.recorded;
    }
    // A chance of 100 takes the luck out of the roll, so the outcome depends on the district
    // alone.
    own->chanceToBeBandit = 100;
    own->currentWaypoint = nullptr;
    mc->With(0, [&] { own->MoveToNextWaypoint(false); });
    mc->Step(2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Copy(i, id)->isBandit, c.member);
      EXPECT_EQ(Copy(i, id)->currentDistrict, c.district);
    }
    mc->With(0, [&] { mc->net(0).destroy(&own->gameObject()); });
    mc->Step(2);
  }
}

TEST_F(PedestrianCombat, AChaserLooksAtItsTargetWithOneRayAFrame) {
  Start(2);
  int id = Spawn(0, {-3, 0, -3});
  NPCController* n = Copy(0, id);
  // 0.7 away, so the target is within reach from the first frame of the chase.
  MoveCharacter(0, n->transform().position() + engine::Vec3(0.7f, 0, 0));
  mc->Step(1);
  auto& world = physics::PhysicsWorld::Of(mc->scene(0));
  // Runs a single Update on the owner and returns how many rays it added to the world's running
  // count.
  auto raysOfOneFrame = [&] {
    uint64_t before = world.rayCount();
    mc->With(0, [&] { n->Update(); });
    return world.rayCount() - before;
  };
  // A jump has no step of its own: what is left is the ground check.
  n->currentState = State::Jump;
  // The baseline to subtract: the rays a frame costs before there is a target to look at.
  uint64_t ground = raysOfOneFrame();
  n->target = &Character(0, 0)->gameObject();
  n->ChangeState(State::Chasing);
  // Sending the agent to where it already stands keeps the remaining distance below 1, so the
  // frame takes the shooting branch instead of walking on.
  n->agent->SetDestination(n->transform().position());
  ASSERT_LT(n->agent->remainingDistance(), 1.0f);
  ASSERT_FALSE(n->_isShoot);
  // Within reach and in sight: it takes the shooting posture and aims, both on one look.
  EXPECT_EQ(raysOfOneFrame(), ground + 1);
  EXPECT_TRUE(n->_isShoot);
}

TEST_F(PedestrianCombat, APedestrianPutAwayTakesDownItsLineAndItsGun) {
  Start(2);
  int id = Spawn(0, {-3, 0, 3});
  NPCController* n = Copy(0, id);
  mc->With(0, [&] { n->OnMessageSubmit("hello there"); });
  // Put away in the shooting posture, a volley under way.
  n->_isShoot = true;
  n->canShoot = false;
  n->agent->Stop();
  n->gunGroup->SetActive(true);
  ASSERT_TRUE(n->isMessageDisplayed);

  // The checks that follow come without a step in between, so the clean-up has to happen during
  // deactivation itself.
  mc->With(0, [&] { n->gameObject().SetActive(false); });
  EXPECT_FALSE(n->isMessageDisplayed) << "its timer stopped with it: it would never speak again";
  EXPECT_EQ(n->messageDisplay->text, "");
  EXPECT_FALSE(n->messageDisplay->gameObject().activeSelf());
  EXPECT_TRUE(n->canShoot) << "the stopped volley would never let it shoot again";
  EXPECT_FALSE(n->_isShoot);
  EXPECT_FALSE(n->agent->isStopped) << "a stopped agent would stand still all its next life";
  EXPECT_FALSE(n->gunGroup->activeSelf());

  mc->With(0, [&] { n->gameObject().SetActive(true); });
  mc->Step(1);
  // Speaking again proves that the message flag was released: a bubble still marked as shown would
  // swallow this line, as it does a second line during the first.
  mc->With(0, [&] { n->OnMessageSubmit("hello again"); });
  mc->Step(2);
  EXPECT_EQ(n->messageDisplay->text, "hello again");
  EXPECT_EQ(Copy(1, id)->messageDisplay->text, "hello again");
}

TEST_F(PedestrianCombat, APedestrianBackFromThePoolWalksAndSpeaksAfresh) {
  Start(2);
  int id = Spawn(0, {-3, 0, 3});
  NPCController* n = Copy(0, id);
  // Kept as a pointer because the label is checked after the pedestrian has gone back to the pool,
  // and again in its next life.
  engine::Text* label = n->messageDisplay.get();
  mc->With(0, [&] { n->OnMessageSubmit("hello there"); });
  // The line is still showing at this point, so nothing but the return to the pool can clear it.
  mc->With(0, [&] { mc->net(0).destroy(&n->gameObject()); });
  mc->Step(2);
  EXPECT_FALSE(n->isMessageDisplayed);
  EXPECT_EQ(label->text, "") << "no old line on a pooled pedestrian";
  EXPECT_FALSE(label->gameObject().activeSelf());

  // The new life gets a new view id, so the copies are looked up with `again` from here on.
  int again = Spawn(0, {2, 0, 1});
  ASSERT_EQ(Copy(0, again), n) << "the pool hands the same pedestrian out again";
  // Time to start up again and choose a waypoint before its walking is checked.
  mc->Step(30);
  EXPECT_EQ(n->currentState, State::Wandering);
  EXPECT_TRUE(n->currentWaypoint);
  EXPECT_TRUE(n->agent && n->agent->enabled()) << "it walks in its new life";
  mc->With(0, [&] { n->OnMessageSubmit("hello again"); });
  mc->Step(2);
  EXPECT_EQ(label->text, "hello again");
  EXPECT_EQ(Copy(1, again)->messageDisplay->text, "hello again");
}

TEST_F(PedestrianCombat, AWeaponListItCannotShootWithWarnsAtLoad) {
  auto content = PedContent();
  // Edited on a copy, so the content that PedContent returned keeps its revolver skins.
  auto c = std::make_shared<engine::Content>(*content);
  engine::Json revolver = *c->DataJson("Weapon_Revolver");
  revolver["fields"]["skins"] = engine::Json::array();
  c->AddData("Weapon_Revolver", revolver);
  struct Case {
    const char* name;
    std::vector<std::string> weapons;
    std::string warning;
  };
  // Picking starts at index 1, so a list with just its first entry offers nothing. The second list
  // has an entry that is not a weapon, and the third a weapon whose skins were emptied above.
  const std::vector<Case> cases = {
      {"NPCShort", {"0-0-0"}, "currentWeapon has no weapon to pick (index 1 on)"},
      {"NPCUnknown", {"0-0-0", "Head_Cap"}, "currentWeapon[1] 'Head_Cap' names no weapon"},
      {"NPCNoSkins", {"0-0-0", "1-1-0"}, "weapon '1-1-0' has no skins"},
  };
  for (const Case& k : cases) {
    engine::Json t = *c->Template("NPC");
    for (auto& comp : t["components"])
      if (comp["type"] == "NPCController") comp["currentWeapon"] = k.weapons;
    c->AddTemplate(k.name, t);
  }
  // The content must be complete before the phones start with it.
  Start(1, c);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Created in the scene directly, not through the network, as the warning needs no second
    // phone.
    engine::GameObject* go =
        mc->With(0, [&] { return mc->scene(0).Instantiate(k.name, {-3, 0, -3}, engine::QuatIdentity()); });
    ASSERT_NE(go, nullptr);
    // One step lets the new pedestrian start, which is when the warning must be in the log.
    mc->Step(1);
    EXPECT_TRUE(LogHas(0, k.warning));
  }
}

TEST_F(PedestrianCombat, ForgedCallsAndBadValuesAreDroppedWithALoggedError) {
  Start(2);
  int id = Spawn(0, {2, 0, -2});
  NPCController* own = Copy(0, id);
  NPCController* onB = Copy(1, id);
  int bView = CharacterView(1);
  int aView = CharacterView(0);
  net::NetView* v = onB->view();
  // Owner-only calls from a phone that does not own the pedestrian.
  struct Forged {
    const char* method;
    std::vector<net::Value> args;
  };
  // The arguments are well formed, so a refusal can only come from who is calling.
  const std::vector<Forged> forged = {
      {"SetIsBandit", {true, 1}},
      {"DisplayMessage", {std::string("forged")}},
      {"RandomWeapon", {std::string("1-0-0")}},
      {"SpawnTrail", {engine::Vec3(1, 0, 1)}},
      {"RPC_BloodEffect", {engine::Vec3(1, 0, 1), 10.0f}},
      {"InstSpray", {}},
  };
  for (const Forged& f : forged) {
    SCOPED_TRACE(f.method);
    // Sent to the others, so the call reaches the owner without running on phone 1's own copy.
    mc->With(1, [&] { v->rpc(f.method, net::Target::Others, f.args); });
    mc->Step(2);
    EXPECT_TRUE(LogHas(0, std::string("net: call '") + f.method + "' on view " + std::to_string(id)));
  }
  EXPECT_FALSE(own->isBandit);
  EXPECT_EQ(own->messageDisplay->text, "");

  // Damage that would heal or make it unkillable.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -50.0f, std::numeric_limits<float>::infinity()}) {
    // Subtracting -50 would raise the health to 150, and a NaN health would fail a comparison with
    // 0, so the pedestrian could not die. Infinity is refused as well, which keeps the health at
    // 100.
    Hit(1, id, bad, 0, bView);
    EXPECT_FLOAT_EQ(own->health, 100);
  }
  EXPECT_TRUE(LogHas(0, "NPCController: damage call refused"));
  // An attacker id the sender does not control steers nothing.
  Hit(1, id, 5, 0, aView);
  EXPECT_FLOAT_EQ(own->health, 95);
  EXPECT_FALSE(own->target);
  EXPECT_TRUE(LogHas(0, "not controlled by sender"));
  // The owner's own calls with values out of range.
  mc->With(0, [&] { own->view()->rpc("SetIsBandit", net::Target::All, {true, 9}); });
  mc->With(0, [&] { own->view()->rpc("RandomWeapon", net::Target::All, {std::string("9-9-9")}); });
  mc->Step(2);
  EXPECT_FALSE(own->isBandit);
  EXPECT_FALSE(own->currentDistrict);
  EXPECT_TRUE(LogHas(1, "NPCController: SetIsBandit with district 9"));
  EXPECT_TRUE(LogHas(1, "NPCController: RandomWeapon with unknown weapon"));
}

TEST_F(PedestrianCombat, WaterDrownsAndAnExplosionHurtsEveryPhysicsStep) {
  Start(2);
  int id = Spawn(0, {-3, 0, -3});
  NPCController* own = Copy(0, id);
  // The pond exists in the owner's scene alone; phone 1 learns of the drowning over the network.
  engine::GameObject* water = mc->scene(0).CreateGameObject("Pond");
  water->SetTag("Water");
  auto& wbox = water->AddComponent<physics::BoxCollider>();
  wbox.SetIsTrigger(true);
  water->transform().SetPosition({15, 0, 15});
  // The contact is reported by hand, as the pond lies far from where the pedestrian stands.
  physics::PhysicsWorld::Of(mc->scene(0)).InjectTrigger(wbox, *own->_capsuleCollider);
  mc->Step(3);
  EXPECT_FLOAT_EQ(own->health, 0);
  EXPECT_FLOAT_EQ(Copy(1, id)->health, 0);
  EXPECT_TRUE(own->_isDead);

  int id2 = Spawn(0, {-3, 0, 3});
  NPCController* n = Copy(0, id2);
  engine::GameObject* blast = mc->scene(0).CreateGameObject("Blast");
  blast->SetTag("Explosion");
  auto& bbox = blast->AddComponent<physics::BoxCollider>();
  bbox.SetIsTrigger(true);
  // The box reaches 2 from its centre, which is placed 1 to the side, so the pedestrian stands
  // inside it.
  bbox.SetSize({4, 4, 4});
  blast->transform().SetPosition(n->transform().position() + engine::Vec3(1, 0, 0));
  mc->Step(2);
  EXPECT_LT(n->health, 100);
  EXPECT_EQ(n->currentState, State::Falling) << "a push of 1 knocks it back";
  // Health after the first blast damage, the mark for both checks that follow.
  float after = n->health;
  bool hurtWhileKnockedBack = false;
  // The condition also samples on the way: a change of health seen while the knock-back flag is up
  // is remembered, and the wait ends when the flag drops.
  mc->RunUntil([&] {
    hurtWhileKnockedBack |= n->_isFallExplosion && n->health != after;
    return !n->_isFallExplosion;
  }, 300);
  EXPECT_FALSE(hurtWhileKnockedBack) << "no more blast damage while knocked back";
  mc->Step(3);
  EXPECT_LT(n->health, after) << "lying inside the blast, it is hurt again";
}

}  // namespace
}  // namespace pedtest
