/*
 * Plays small simulated matches and checks how one player character behaves on its owner's client
 * and on the copies other clients hold. A test starts the clients, fetches characters with Own(i)
 * or Copy(viewer, owner), and runs code as client i inside With(i, ...). Calls and state reach the
 * other clients as the match is stepped, so a test steps or runs it before reading a remote copy.
 * The first group uses a small test scene for damage, weapons, aiming and movement. The second
 * uses the shipped city for ledges, buildings and rejoining after a lost link.
 */
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "CityMatchFixture.h"
#include "PlayerMatchFixture.h"
#include "platform/engine/Client.h"
#include "platform/net/Client.h"
#include "platform/physics/BoxCollider.h"
#include "rooms/KillFeedManager.h"
#include "rooms/PlayerStatsHandler.h"

namespace playertest {
namespace {

using gameplay::PlayerController;

// Packs the arguments of RPC_TakeDamage for a call made by name. The values travel as an untyped
// list, so their order and types must match the handler: position, damage, attacker's view id, a
// flag, push, and a string.
std::vector<net::Value> Damage(engine::Vec3 from, float dmg, net::Value id, float push = 0) {
  return {from, dmg, id, false, push, std::string()};
}

// The third client joins after the first two have set up their characters, so names, heads and
// weapons set earlier must still reach it.
TEST_F(PlayerMatch, LateJoinerSeesEveryCharacterWithAppearanceAndLoadout) {
  Start(2);
  int late = mc->AddClient();
  ASSERT_TRUE(mc->Connect(late));
  Enter(late);  // the room's buffer waits until the match scene has started
  ASSERT_TRUE(mc->JoinRoom(late, "match"));
  ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
  // Seeing all the characters is not enough for the checks below; the extra frames let the calls
  // that dress and arm them run as well.
  mc->Step(20);
  for (int owner = 0; owner < 3; ++owner) {
    PlayerController* pc = Copy(late, owner);
    ASSERT_NE(pc, nullptr) << owner;
    EXPECT_EQ(pc->nicknameText->text, "P" + std::to_string(owner));
    ASSERT_FALSE(pc->currentWeapon.empty());
    ASSERT_TRUE(pc->currentWeapon[0]);
    EXPECT_EQ(pc->currentWeapon[0]->name, "0-0-0");
    ASSERT_TRUE(pc->head[0]->GetComponent<engine::SpriteRenderer>()->sprite);
    // The joiner's own character is left out because its physics body has to stay dynamic, which
    // is checked after the loop.
    if (owner != late) {
      EXPECT_TRUE(pc->rb->isKinematic()) << "a remote copy never moves itself";
    }
  }
  EXPECT_FALSE(Own(late)->rb->isKinematic());
}

// Values are changed on the owner's character alone, then compared on client 1 after enough time
// for the state stream to carry them. Health goes from 100 to 90 on both sides.
TEST_F(PlayerMatch, StateStreamAndHealthMirrorOnEveryCopy) {
  Start(2);
  PlayerController* own = Own(0);
  own->selectedWeapon = 3;
  own->camPos = {3, 4, 5};
  own->TakeDamage({0, 0, 0}, 10, std::nullopt, false, 0, "");
  mc->RunFor(0.6f);
  PlayerController* copy = Copy(1, 0);
  EXPECT_EQ(copy->selectedWeapon, 3);
  EXPECT_EQ(copy->legs->activeSelf(), own->legs->activeSelf());
  EXPECT_EQ(copy->camPos, engine::Vec3(3, 4, 5));
  EXPECT_FLOAT_EQ(copy->health, 90);
  EXPECT_FLOAT_EQ(own->health, 90);
}

TEST_F(PlayerMatch, HitIsAppliedByVictimOwnerOnlyAndKillIsCredited) {
  Start(2);
  PlayerController* attacker = Own(1);
  PlayerController* victimOnAttacker = Copy(1, 0);
  // The attacker's own copy of the victim ignores the call; only the owner applies it.
  victimOnAttacker->TakeDamage({0, 0, 0}, 50, std::nullopt, false, 0, "");
  EXPECT_FLOAT_EQ(victimOnAttacker->health, 100);
  // The hit has to be sent as client 1, because the attacker's view id in the call belongs to that
  // client. 100 damage equals full health, so this one call kills.
  mc->With(1, [&] {
    victimOnAttacker->view()->rpcTo(&PlayerController::RPC_TakeDamage, victimOnAttacker->view()->owner(),
                                    attacker->transform().position(), 100.0f, attacker->view()->id(), false, 0.0f,
                                    std::string());
  });
  mc->Step(3);
  PlayerController* victim = Own(0);
  EXPECT_TRUE(victim->_isDead);
  mc->Step(3);
  // Both phones must show exactly one row, so a kill announced twice or on one phone alone fails
  // here.
  for (int i = 0; i < 2; ++i) {
    auto rows = FeedRows(i);
    ASSERT_EQ(rows.size(), 1u) << i;
    EXPECT_EQ(rows[0].killerName, "P1");
    EXPECT_EQ(rows[0].victimName, "P0");
    EXPECT_EQ(rows[0].weaponSpriteName, "0-0-0");
    EXPECT_EQ(rows[0].victimColor, engine::Color::White());
  }
  // Kills are read from the killer's own character and deaths from the victim's own, each on its
  // owner's client.
  EXPECT_EQ(Own(1)->GetComponent<rooms::PlayerStatsHandler>()->kills, 1);
  EXPECT_EQ(Own(1)->GetComponent<rooms::PlayerStatsHandler>()->weaponKillCount["0-0-0"], 1);
  EXPECT_EQ(victim->GetComponent<rooms::PlayerStatsHandler>()->deaths, 1);

  // The margin of 0.2 s lets the respawn finish after its delay has run out.
  mc->RunFor(victim->respawnTime + 0.2f);
  EXPECT_FALSE(victim->_isDead);
  EXPECT_FLOAT_EQ(victim->health, victim->maxHealth);
  engine::Vec3 p = victim->transform().position();
  bool atWaypoint = false;
  // Any of the three spawn points is accepted, since the choice is not fixed. Only x and z are
  // compared, so the height at which the character settles does not matter.
  for (engine::Vec3 w : {engine::Vec3(-10, 0, 0), engine::Vec3(0, 0, -10), engine::Vec3(10, 0, 0)})
    if (std::fabs(p.x - w.x) < 0.01f && std::fabs(p.z - w.z) < 0.01f) atWaypoint = true;
  EXPECT_TRUE(atWaypoint) << p.x << " " << p.z;
  // The restored health is set on the owner first and needs this time to reach client 1's copy.
  mc->RunFor(0.5f);
  EXPECT_FLOAT_EQ(Copy(1, 0)->health, 100);
}

// One hit sent by client 1 at a victim with 100 health, and the health that must remain. With
// forgeAttacker set, the call names a view that the sender does not own.
struct BadDamage {
  const char* name;
  float damage;
  bool forgeAttacker;
  float expectHealth;
  float push = 0;
};

TEST_F(PlayerMatch, UntrustedDamageCalls) {
  Start(2);
  const BadDamage cases[] = {
      {"negative damage heals nobody", -50, false, 100},
      {"NaN damage is refused", std::numeric_limits<float>::quiet_NaN(), false, 100},
      {"infinite damage is refused", std::numeric_limits<float>::infinity(), false, 100},
      {"a forged attacker still hurts, without credit", 20, true, 80},
      {"a negative push would pull the victim in", 5, false, 100, -3},
      {"a huge push is bounded", 5, false, 95, 1e30f},
  };
  PlayerController* victim = Own(0);
  for (const auto& c : cases) {
    // Each case starts from full health and no remembered attacker, so an expected value depends
    // on its own hit alone: 20 damage leaves 80 whatever came before.
    victim->health = 100;
    victim->lastHitPlayerID.reset();
    engine::Vec3 before = victim->transform().position();
    // Client 1 names client 0's own view as the attacker: it does not own it.
    int32_t named = c.forgeAttacker ? int32_t(victim->view()->id()) : int32_t(Own(1)->view()->id());
    mc->With(1, [&] {
      PlayerController* target = Copy(1, 0);
      target->view()->rpc("RPC_TakeDamage", net::Target::Player, Damage({0, 0, 0}, c.damage, named, c.push),
                          target->view()->owner());
    });
    mc->Step(3);
    // A refused call leaves 100, even where the damage itself was valid: the push of -3 discards
    // its 5 damage too. The huge push is limited instead of refused, so its 5 damage counts and
    // leaves 95.
    EXPECT_FLOAT_EQ(victim->health, c.expectHealth) << c.name;
    EXPECT_FALSE(victim->_isDead) << c.name;
    // Knocked back at most at the bound's speed (30 m/s) for the three frames.
    EXPECT_LT(engine::Distance(victim->transform().position(), before), 2.0f) << c.name;
    mc->RunFor(3);  // stand up again before the next case
  }
}

// Client 1 sends calls on its copy of client 0's character that only the owner may make. They go
// to all clients, and the checks look at client 0, where none may have had an effect.
TEST_F(PlayerMatch, OwnerOnlyCallsFromOthersAreDropped) {
  Start(2);
  // Client 1 tries to change client 0's head and loadout.
  mc->With(1, [&] {
    PlayerController* target = Copy(1, 0);
    target->view()->rpc("TakeWeapon_RPC", net::Target::All, {int32_t(1), int32_t(0), int32_t(0)});
    target->view()->rpc("InitNickName_RPC", net::Target::All, {std::string("forged"), std::string("")});
    // ... and to kill it, and to write kill-feed rows in its name.
    target->view()->rpc("RPC_DieAndRespawnCoroutine", net::Target::All, {std::string("")});
    target->view()->rpc("RPC_KillFeedCreate", net::Target::All,
                        {std::string("X"), std::string(""), std::string("0-0-0"), std::string("P0"), std::string(""),
                         true});
  });
  mc->Step(3);
  EXPECT_EQ(Own(0)->nicknameText->text, "P0");
  // The size is tested first because slot 1 may not exist, and indexing past the end would be
  // undefined behaviour.
  EXPECT_FALSE(Own(0)->currentWeapon.size() > 1 && Own(0)->currentWeapon[1]);
  EXPECT_FALSE(Own(0)->_isdieAndRespawn);
  EXPECT_FALSE(Own(0)->rb->isKinematic());
  EXPECT_TRUE(FeedRows(0).empty());
}

// Each call passes at least one index outside its table, on the high side or below zero. The head
// sprite is compared afterwards; the other calls have to return without reading out of bounds.
TEST_F(PlayerMatch, OutOfRangeIndicesAreIgnored) {
  Start(1);
  PlayerController* pc = Own(0);
  engine::SpritePtr before = pc->head[0]->GetComponent<engine::SpriteRenderer>()->sprite;
  mc->With(0, [&] {
    pc->InitHead_Rpc(999);
    pc->InitHead_Rpc(-1);
    pc->TakeWeapon_RPC(7, 0, 0);
    pc->TakeWeapon_RPC(1, 99, 0);
    pc->SkinInit_RPC({0, 0}, 5, 9);
    pc->InitGraffiti("id", 1000);
  });
  EXPECT_EQ(pc->head[0]->GetComponent<engine::SpriteRenderer>()->sprite, before);
}

// Picking steps through the weapon slots in the given direction and passes over empty ones. With
// slot 0 alone filled, a step either way comes back to 0.
TEST_F(PlayerMatch, WeaponPickWithOnlyBareHandsStaysOnCategoryZero) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->With(0, [&] {
    pc->WeaponPick(1);
    EXPECT_EQ(pc->selectedWeapon, 0);
    pc->WeaponPick(-1);
    EXPECT_EQ(pc->selectedWeapon, 0);
    // With five empty slots the search finds nothing to stop at, so it must end by itself and
    // leave the selection at 0.
    pc->currentWeapon.assign(5, nullptr);  // not even bare hands
    pc->WeaponPick(1);
    EXPECT_EQ(pc->selectedWeapon, 0);
  });
  mc->With(0, [&] { pc->TakeWeapon("2-0-0", nullptr); });
  // Slot 2 is now the only filled one, so a single step from 0 passes the empty slot 1 and lands
  // on 2.
  mc->With(0, [&] { pc->WeaponPick(1); });
  EXPECT_EQ(pc->selectedWeapon, 2);
  EXPECT_EQ(pc->SelectedWeaponName(), "2-0-0");
}

TEST_F(PlayerMatch, ABreakingBatStillLandsOnEveryoneItTouches) {
  Start(3);
  PlayerController* attacker = Own(0);
  mc->RunFor(0.5f);
  // Both targets stand 0.75 m to the attacker's right, 0.2 m to either side of its line of aim, so
  // one swing can touch both.
  attacker->transform().SetPosition({0, 0, 5});
  Own(1)->transform().SetPosition({0.75f, 0, 5.2f});
  Own(2)->transform().SetPosition({0.75f, 0, 4.8f});
  mc->With(0, [&] { attacker->TakeWeapon("0-1-0", nullptr); });
  mc->Step(3);
  data::WeaponSO* bat = attacker->WeaponDataSO->GetWeapon(0, 1);
  // One use is left, so the first blow breaks the bat while the swing still has a second target to
  // hit. The assertion below makes sure that the bat is not this fragile by default.
  bat->weaponSettings.burningDurability = 1;
  ASSERT_GT(bat->weaponSettings.durability, 1);
  attacker->joystickCorpus->SetInput(1, 0);
  ASSERT_TRUE(mc->RunUntil([&] { return Own(1)->health < 100; }, 120));
  // The stick is released as soon as the first target is hurt, so that no second swing adds damage
  // to the exact values below.
  attacker->joystickCorpus->SetInput(0, 0);
  mc->Step(5);
  float damage = bat->weaponSettings.damage;
  EXPECT_FLOAT_EQ(Own(1)->health, 100 - damage);
  EXPECT_FLOAT_EQ(Own(2)->health, 100 - damage) << "the second target is hit too";
  // Slot 0 does not stay empty after the break: bare hands, "0-0-0", take the bat's place on all
  // three phones.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Copy(i, 0)->currentWeapon[0]->name, "0-0-0") << "broken on phone " << i;
}

// The victim's phone may still see a weapon the killer has lost (dropping them
// at a death is not sent): the kill is credited to what the hit was made with.
TEST_F(PlayerMatch, TheKillFeedAndStatisticsNameTheWeaponTheHitWasMadeWith) {
  Start(2);
  PlayerController* victim = Own(0);
  PlayerController* attacker = Own(1);
  mc->RunFor(0.5f);
  attacker->transform().SetPosition({0, 0, 5});
  victim->transform().SetPosition({0.75f, 0, 5});
  mc->With(1, [&] { attacker->TakeWeapon("0-1-0", nullptr); });
  mc->Step(3);
  mc->With(1, [&] { attacker->RemoveWeapon(); });  // as its own death does, on its own phone only
  mc->Step(3);
  // These two assertions establish the disagreement the test depends on: bare hands on the
  // attacker's phone, a bat on the victim's. Without it the feed could name the right weapon by
  // chance.
  ASSERT_EQ(attacker->SelectedWeaponName(), "0-0-0");
  ASSERT_EQ(Copy(0, 1)->currentWeapon[0]->name, "0-1-0") << "the victim's phone still sees the bat";
  // A single punch is now enough to kill, whatever damage it does above 1.
  victim->health = 1;
  attacker->joystickCorpus->SetInput(1, 0);  // a punch at the victim
  ASSERT_TRUE(mc->RunUntil([&] { return victim->_isDead; }, 120));
  attacker->joystickCorpus->SetInput(0, 0);
  mc->Step(5);
  for (int i = 0; i < 2; ++i) {
    auto rows = FeedRows(i);
    ASSERT_EQ(rows.size(), 1u) << i;
    EXPECT_EQ(rows[0].weaponSpriteName, "0-0-0") << "phone " << i;
  }
  auto* stats = attacker->GetComponent<rooms::PlayerStatsHandler>();
  EXPECT_EQ(stats->kills, 1);
  // The whole map is compared, so an extra entry for the bat would fail as well.
  EXPECT_EQ(stats->weaponKillCount, (std::map<std::string, int>{{"0-0-0", 1}}));
}

TEST_F(PlayerMatch, OtherPhonesSeeWhereACharacterAims) {
  Start(2);
  PlayerController* pc = Own(0);
  pc->joystickCorpus->SetInput(0.5f, 0);  // aims without firing
  mc->RunFor(1.0f);
  engine::Quat own = pc->corpus->transform().localRotation();
  engine::Quat seen = Copy(1, 0)->corpus->transform().localRotation();
  // The dot product of two unit quaternions is the cosine of half the angle between them, and the
  // absolute value is needed because q and -q are the same rotation. Above 0.999 means within
  // about 5 degrees.
  EXPECT_GT(std::fabs(glm::dot(own, seen)), 0.999f);
  // Two copies that had never turned would also agree, so the aim must differ from the unturned
  // pose by more than about 16 degrees.
  EXPECT_LT(std::fabs(glm::dot(own, engine::Euler(90, 0, 0))), 0.99f) << "the aim turned the upper body";
}

TEST_F(PlayerMatch, WalkingFollowsTheMoveStickOnTheSceneClock) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  engine::Vec3 start = pc->transform().position();
  pc->joystickLegs->SetInput(1, 0);
  mc->RunFor(1.0f);
  engine::Vec3 end = pc->transform().position();
  // The stick is read once a frame, so the walk may start up to a frame late.
  float v = pc->speed / 13.0f;
  // After one second the distance equals v. The tolerance is two frames of walking plus 1 cm,
  // which covers a late start.
  EXPECT_NEAR(end.x - start.x, v, v * 2 * mc->dt() + 0.01f);
  EXPECT_NEAR(end.z - start.z, 0, 0.01f);
  EXPECT_EQ(pc->animLegs->GetInteger("anim"), 2);
}

// A stick deflection with the leg animation and playback speed it must select.
struct StickCase {
  float deflection;
  int anim;
  float animSpeed;
};

TEST_F(PlayerMatch, StickDeflectionPicksWalkOrRun) {
  Start(1);
  PlayerController* pc = Own(0);
  // The switch lies at exactly 0.5: there the animation is 2 and plays at the deflection, 0.5.
  // Just below, at 0.49, it is 1 and plays at twice the deflection, 0.98. At rest it is 0 with
  // normal speed.
  for (StickCase c : {StickCase{0.5f, 2, 0.5f}, StickCase{0.49f, 1, 0.98f}, StickCase{0, 0, 1}}) {
    // The axes are written directly and RotateLegs runs at once, with no frame in between in which
    // the stick could be read over them.
    pc->hLegs = c.deflection;
    pc->vLegs = 0;
    mc->With(0, [&] { pc->RotateLegs(); });
    EXPECT_EQ(pc->animLegs->GetInteger("anim"), c.anim) << c.deflection;
    EXPECT_FLOAT_EQ(pc->animLegs->speed, c.animSpeed) << c.deflection;
  }
}

TEST_F(PlayerMatch, BothKeyboardAxesAreScaledAndOverrideTheStick) {
  Start(1);
  PlayerController* pc = Own(0);
  // The stick points the opposite way to the vertical key, so a positive vLegs below proves that
  // the keyboard wins. Both axes are scaled from 1 to 0.75.
  pc->joystickLegs->SetInput(0, -1);
  mc->client(0).input().SetAxis("Horizontal", 1);
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->Step(2);
  EXPECT_FLOAT_EQ(pc->hLegs, 0.75f);
  EXPECT_FLOAT_EQ(pc->vLegs, 0.75f);
}

TEST_F(PlayerMatch, JumpLeavesTheGroundAndLands) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  ASSERT_TRUE(pc->_isGrounded);
  float ground = pc->transform().position().y;
  mc->With(0, [&] { pc->Jump(); });
  EXPECT_TRUE(pc->jumping());
  EXPECT_TRUE(pc->body->activeSelf());
  // The frame of the peak is not known in advance, so the greatest height over 30 frames is kept.
  float top = ground;
  for (int i = 0; i < 30; ++i) {
    mc->Step();
    top = std::max(top, pc->transform().position().y);
  }
  EXPECT_GT(top - ground, 0.05f);
  mc->RunFor(2.0f);
  EXPECT_TRUE(pc->_isGrounded);
  EXPECT_FALSE(pc->jumping());
}

TEST_F(PlayerMatch, AfterClimbingALedgeTheCharacterWalksAgain) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  // Put the character against the ledge's wall (its capsule touching it), in the air, facing it.
  pc->transform().SetPosition({0, 0.1f, 28.75f});
  // Grab is called directly, so the state a jump would leave has to be set by hand first: the
  // whole-body pose active and turned to the wall, and the character off the ground.
  mc->With(0, [&] {
    pc->ActiveBodyPart(true);
    pc->body->transform().SetRotation(engine::Euler(90, 0, 0));
    pc->_isGrounded = false;
    pc->Grab();
  });
  ASSERT_TRUE(pc->_isGrabbing);
  // The body is kinematic while it climbs, so physics does not pull it off the ledge. It must be
  // dynamic again afterwards or the character could not walk.
  ASSERT_TRUE(pc->rb->isKinematic());
  mc->RunFor(1.0f);  // the climb plays and ends with its event
  EXPECT_FALSE(pc->_isGrabbing);
  EXPECT_FALSE(pc->rb->isKinematic());
  EXPECT_GT(pc->transform().position().y, 1.0f) << "on top of the ledge";
  engine::Vec3 before = pc->transform().position();
  pc->joystickLegs->SetInput(1, 0);
  mc->RunFor(0.5f);
  EXPECT_GT(pc->transform().position().x - before.x, 0.1f) << "walking is not blocked after the climb";
}

// With no push, the damage alone decides whether the victim falls: 10 does not knock it down and
// 30 does. While it is down it cannot jump, and both the fall and stand-up flags must clear before
// it walks again.
TEST_F(PlayerMatch, KnockBackThenStandUpAndWalkAgain) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  // 10 damage with no push: no knock-back.
  mc->With(0, [&] { pc->TakeDamage(pc->transform().position() + engine::Vec3(1, 0, 0), 10, std::nullopt, false, 0, ""); });
  EXPECT_FALSE(pc->_isFallExplosion);
  // 30 damage with no push: the pose changes with force 0.
  mc->With(0, [&] { pc->TakeDamage(pc->transform().position() + engine::Vec3(1, 0, 0), 30, std::nullopt, false, 0, ""); });
  EXPECT_TRUE(pc->_isFallExplosion);
  EXPECT_EQ(pc->animBody->GetInteger("anim"), 3);
  mc->With(0, [&] { pc->Jump(); });
  EXPECT_FALSE(pc->jumping()) << "no jump while knocked back";
  mc->RunFor(3.0f);
  EXPECT_FALSE(pc->_isFallExplosion);
  EXPECT_FALSE(pc->_standUpAnim);
  engine::Vec3 before = pc->transform().position();
  pc->joystickLegs->SetInput(0, 1);
  mc->RunFor(0.5f);
  EXPECT_GT(pc->transform().position().z - before.z, 0.1f);
}

}  // namespace
}  // namespace playertest

namespace citytest {
namespace {

// The plaza in the middle of the shipped city: 16 m square, 1.2 m high, its south face at z = -8.
TEST_F(CityMatch, WalkingIntoTheCitysLedgeAndJumpingGrabsClimbsAndWalksOn) {
  Start(1);
  gameplay::PlayerController* pc = Own(0);
  rooms::PlayerManager* pm = Hub(0);
  ASSERT_TRUE(pm->jumpButton && pc->joystickLegs);
  // Two metres south of the plaza's face, leaving room to walk up to the wall.
  StandAt(0, {0, 0, -10});
  ASSERT_TRUE(pc->_isGrounded);
  pc->joystickLegs->SetInput(0, 1);  // north, into the plaza's wall
  mc->RunFor(1.5f);
  float z = pc->transform().position().z;
  ASSERT_GT(z, -8.4f) << "against the wall";
  ASSERT_LT(z, -8.0f) << "not through it";
  // Walking against the wall must not start a climb; the jump below does. The stick stays pushed
  // north from here to the end of the test.
  ASSERT_FALSE(pc->_isGrabbing);
  mc->With(0, [&] { pm->jumpButton->Click(); });
  ASSERT_TRUE(mc->RunUntil([&] { return pc->_isGrabbing; }, 60)) << "the jump grabs the ledge";
  EXPECT_TRUE(pc->rb->isKinematic());
  ASSERT_TRUE(mc->RunUntil([&] { return !pc->_isGrabbing; }, 180)) << "the climb ends";
  mc->RunFor(0.5f);
  engine::Vec3 top = pc->transform().position();
  EXPECT_GT(top.z, -8.0f) << "over the edge";
  // Grounded within the ground check's reach, where gravity lets go.
  EXPECT_GE(top.y, 1.19f) << "standing on the plaza";
  EXPECT_LE(top.y, 1.2f + pc->groundCheckDistance + 0.01f) << "standing on the plaza";
  EXPECT_TRUE(pc->_isGrounded);
  EXPECT_FALSE(pc->rb->isKinematic());
  mc->RunFor(1.0f);  // still walking north
  engine::Vec3 on = pc->transform().position();
  // The plaza is 16 m deep, so a second of walking from its south edge does not reach the far
  // side, and the height checks below still apply.
  EXPECT_GT(on.z - top.z, 1.5f) << "walks on across the plaza";
  EXPECT_GE(on.y, 1.19f);
  EXPECT_LE(on.y, 1.2f + pc->groundCheckDistance + 0.01f);
}

// A phone whose link drops comes back to its seat in a room that keeps seats
// (as the menu's rooms do): its character is the one it had, as it was.
TEST_F(CityMatch, ARejoiningPhoneTakesBackItsCharacterAsItWas) {
  net::RoomOptions room;
  // Keeps the dropped player's seat and character, so that the client can return to them instead
  // of joining as a new player.
  room.playerTtl = 60;
  Start(2, room);
  gameplay::PlayerController* pc = Own(1);
  mc->With(1, [&] { pc->TakeWeapon("1-0-0", nullptr); });
  pc->WeaponDataSO->GetCategory(1)->burningAmmo = 12;  // as its pickup gives
  mc->With(1, [&] { pc->WeaponPick(1); });
  ASSERT_EQ(pc->SelectedWeaponName(), "1-0-0");
  mc->With(1, [&] { pc->TakeDamage(pc->transform().position(), 20, std::nullopt, false, 0, ""); });
  pc->GetComponent<rooms::PlayerStatsHandler>()->kills = 2;  // its match so far
  StandAt(1, {3, 0, -20});
  mc->RunFor(0.5f);
  ASSERT_FLOAT_EQ(Copy(0, 1)->health, 80);
  // These values are taken before the link is cut, as the reference for what must be unchanged
  // afterwards.
  const int viewId = pc->view()->id();
  const engine::Vec3 where = pc->transform().position();
  const long buffered = mc->hub().server().bufferedCount("citygame/1.0", "city");
  const size_t startUps = mc->client(1).log().CountContaining("CharacterViewID");

  ASSERT_TRUE(mc->hub().Cut(mc->net(1)));
  // The client does not leave the room at the instant of the cut. Waiting for that first keeps the
  // next wait from passing on the old connection.
  ASSERT_TRUE(mc->RunUntil([&] { return !mc->net(1).inRoom(); }, 300));
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(1).inRoom(); }, 600)) << "the match screen rejoins";
  ASSERT_TRUE(mc->RunUntil([&] { return Own(1) && Own(1)->started(); }, 300));
  mc->RunFor(0.5f);

  // The character is fetched again because the pointer from before the cut may no longer be valid.
  gameplay::PlayerController* back = Own(1);
  EXPECT_EQ(back->view()->id(), viewId);
  EXPECT_FLOAT_EQ(back->health, 80) << "not healed";
  EXPECT_FLOAT_EQ(Copy(0, 1)->health, 80) << "nor on the other phone";
  EXPECT_EQ(back->WeaponDataSO->GetCategory(1)->burningAmmo, 12) << "the match ammunition stays";
  EXPECT_EQ(back->SelectedWeaponName(), "1-0-0") << "the weapon in hand stays";
  ASSERT_GT(back->currentWeapon.size(), 1u);
  ASSERT_TRUE(back->currentWeapon[1]);
  EXPECT_EQ(back->currentWeapon[1]->name, "1-0-0");
  EXPECT_EQ(back->GetComponent<rooms::PlayerStatsHandler>()->kills, 2);
  EXPECT_LT(engine::Distance(back->transform().position(), where), 0.2f) << "where it stood";
  // The first start-up has already logged this line, so the count must stay the same rather than
  // be zero.
  EXPECT_EQ(mc->client(1).log().CountContaining("CharacterViewID"), startUps) << "no second start-up";
  EXPECT_EQ(mc->hub().server().bufferedCount("citygame/1.0", "city"), buffered) << "no new buffered calls";
  // Two characters on both phones means that the rejoin left no duplicate beside the old one.
  EXPECT_EQ(Characters(0).size(), 2u);
  EXPECT_EQ(Characters(1).size(), 2u);
}

// A wall too high for the rays (a building): the jump grabs nothing.
TEST_F(CityMatch, JumpingAgainstABuildingGrabsNothing) {
  Start(1);
  gameplay::PlayerController* pc = Own(0);
  engine::GameObject* building = nullptr;
  // Takes the first object whose name begins with "Building_"; rfind with position 0 matches at
  // the start of the name only. Empty entries in the object list are skipped.
  for (auto& go : mc->scene(0).objects())
    if (go && go->name().rfind("Building_", 0) == 0) {
      building = go.get();
      break;
    }
  ASSERT_NE(building, nullptr);
  auto* box = building->GetComponent<physics::BoxCollider>();
  ASSERT_NE(box, nullptr);
  engine::Vec3 c = building->transform().position();
  // The box is centred on the object, so the face lies half its depth south of the centre: a
  // centre at z = 30 with a depth of 10 gives 25, and the character starts at 24.
  float southFace = c.z - box->size().z / 2;
  StandAt(0, {c.x, 0, southFace - 1});
  pc->joystickLegs->SetInput(0, 1);
  mc->RunFor(1.5f);
  mc->With(0, [&] { Hub(0)->jumpButton->Click(); });
  // The flag is checked on every frame, since a grab that began and ended within the 90 frames
  // would not show at the end.
  for (int i = 0; i < 90; ++i) {
    mc->Step();
    ASSERT_FALSE(pc->_isGrabbing) << "frame " << i;
  }
  EXPECT_LT(pc->transform().position().y, 0.2f);
}

}  // namespace
}  // namespace citytest
