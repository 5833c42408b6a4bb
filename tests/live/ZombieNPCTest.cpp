#include <gtest/gtest.h>

#include <cmath>

#include "ZombieFixture.h"
#include "world/LocalPrefabPool.h"

namespace zombietest {

namespace {

TEST_F(Zombies, AHitOnAnyPhoneLowersEveryCopyAndTurnsItOnTheAttackerWhoTakesOneHitAnAttack) {
  Start(3);
  int id = SpawnZombie(0, {2, 0, -2});
  // Only the streamer's copy knows the gift's health; the others keep the template's.
  EXPECT_FLOAT_EQ(Zombie(0, id)->health, 110);
  EXPECT_FLOAT_EQ(Zombie(1, id)->health, 1000);
  EXPECT_EQ(Zombie(0, id)->name(), "anna");

  Hit(1, id, 20);
  mc->Step(2);
  EXPECT_FLOAT_EQ(Zombie(0, id)->health, 90);
  EXPECT_FLOAT_EQ(Zombie(1, id)->health, 980);
  EXPECT_FLOAT_EQ(Zombie(2, id)->health, 980);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Zombie(i, id)->target) << i;
    EXPECT_EQ(Zombie(i, id)->target.get(), &Character(i, 1)->gameObject()) << i;
    EXPECT_EQ(Zombie(i, id)->targetView->id(), CharacterView(1)) << i;
  }
  EXPECT_TRUE(LogHas(2, "Новая Цель Игрок"));

  // Every copy plays the attack clip; only the owner's hit lands, so B loses one blow's worth.
  float before = Character(1, 1)->health;
  for (int i = 0; i < 3; ++i) mc->With(i, [&] { Zombie(i, id)->Attack(); });
  mc->Step(3);
  EXPECT_FLOAT_EQ(Character(1, 1)->health, before - 10);
  EXPECT_EQ(Zombie(0, id)->attacksSent(), 1);
  EXPECT_EQ(Zombie(1, id)->attacksSent() + Zombie(2, id)->attacksSent(), 0);
}

TEST_F(Zombies, TheFirstTargetIsTheStreamersGiftsAnchorWhoseOwnerTakesTheHit) {
  Start(2);
  int id = SpawnZombie(0, {2, 0, -2});
  float before = Character(0, 0)->health;
  mc->With(0, [&] { Zombie(0, id)->Attack(); });
  mc->Step(3);
  EXPECT_FLOAT_EQ(Character(0, 0)->health, before - 10);
  // The other phone's copy of the streamer is not hurt by its own hand.
  EXPECT_EQ(mc->client(1).log().CountContaining("GiftsAnchor"), 0u);
}

TEST_F(Zombies, TwoFatalHitsInAFrameKillOnceAndTheZombieIsGoneEverywhereTwoSecondsLater) {
  Start(3);
  int id = SpawnZombie(0, {2, 0, -2});
  Hit(1, id, 200);
  Hit(2, id, 200);
  mc->Step(2);
  live::ZombieNPC* z = Zombie(0, id);
  ASSERT_NE(z, nullptr);
  EXPECT_TRUE(z->_isDead);
  EXPECT_FLOAT_EQ(z->health, 0);
  EXPECT_EQ(z->animState(), 2);
  // The killing hit was phone 1's; the second one changed nothing.
  ASSERT_TRUE(z->lastHitPlayerID);
  EXPECT_EQ(*z->lastHitPlayerID, CharacterView(1));
  EXPECT_FALSE(Zombie(1, id)->_isDead);  // only the owner decides the death
  // A hit on the dead zombie does not set it walking again.
  Hit(2, id, 10);
  mc->Step(2);
  EXPECT_EQ(z->animState(), 2);
  mc->RunFor(1.8f);
  for (int i = 0; i < 3; ++i) EXPECT_NE(Zombie(i, id), nullptr) << i;
  mc->RunFor(0.4f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Zombie(i, id), nullptr) << i;
}

TEST_F(Zombies, AForgedAttackerDamagesWithoutRetargetingAndBadDamageIsRefused) {
  Start(3);
  int id = SpawnZombie(0, {2, 0, -2});
  engine::GameObject* first = Zombie(0, id)->target.get();
  // Phone 2 names phone 1's character as the attacker.
  Hit(2, id, 15, false, CharacterView(1));
  mc->Step(2);
  EXPECT_FLOAT_EQ(Zombie(0, id)->health, 95);
  EXPECT_EQ(Zombie(0, id)->target.get(), first);
  EXPECT_TRUE(LogHas(0, "not controlled by sender"));
  for (float bad : {-50.0f, NAN, INFINITY}) {
    mc->With(1, [&] {
      Zombie(1, id)->view()->rpc("RPC_TakeDamage", net::Target::All,
                                 {engine::Vec3(0.0f), bad, net::Value(), false, 0.0f, net::Value()});
    });
    mc->Step(2);
  }
  EXPECT_FLOAT_EQ(Zombie(0, id)->health, 95);
  // The net layer refuses the non-finite ones already; the zombie refuses the negative one.
  EXPECT_EQ(mc->client(0).log().CountContaining("ZombieNPC: damage call refused"), 1u);
}

TEST_F(Zombies, ALateJoinerSeesTheZombies) {
  Start(2);
  int id = SpawnZombie(0, {2, 0, -2});
  int late = mc->AddClient();
  ASSERT_TRUE(mc->Connect(late));
  ASSERT_TRUE(mc->JoinRoom(late, "peds"));
  Enter(late);
  ASSERT_TRUE(mc->RunUntil([&] { return Zombie(late, id) != nullptr; }, 300));
  EXPECT_TRUE(Zombie(late, id)->gameObject().CompareTag("ZombieNPC"));
}

TEST_F(Zombies, AViewerNamedLikeATemplateStillGivesItsZombieBackToTheZombiesQueue) {
  Start(2);
  int id = SpawnZombie(0, {2, 0, -2}, "ZombieNPC", 110, "NPC");
  engine::GameObject* dead = &Zombie(0, id)->gameObject();
  Hit(1, id, 500);
  mc->RunFor(2.5f);
  ASSERT_EQ(Zombie(0, id), nullptr);
  // A pedestrian asked for next is a pedestrian; the next zombie is the old object, a new zombie.
  int ped = Spawn(0, {4, 0, -4});
  EXPECT_NE(Copy(0, ped), nullptr);
  int again = SpawnZombie(0, {2, 0, -2}, "ZombieNPC", 1000, "bob");
  live::ZombieNPC* z = Zombie(0, again);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(&z->gameObject(), dead);
  EXPECT_FALSE(z->_isDead);
  EXPECT_FLOAT_EQ(z->health, 1000);
  EXPECT_FLOAT_EQ(Zombie(1, again)->health, 1000);
  EXPECT_FALSE(Zombie(1, again)->target);
}

TEST_F(Zombies, ATargetStartsTheChaseOnlyWithinChaseRange) {
  Start(1);
  struct Row {
    float distance;
    bool chases;
  };
  for (Row r : {Row{3.0f, false}, Row{2.99f, true}}) {
    SCOPED_TRACE(r.distance);
    int id = SpawnZombie(0, {2, 0, -2});
    live::ZombieNPC* z = Zombie(0, id);
    engine::GameObject* t = mc->scene(0).CreateGameObject("target");
    t->transform().SetPosition(z->transform().position() + engine::Vec3(r.distance, 0, 0));
    z->target = t;
    z->wanderPoint = z->transform().position() + engine::Vec3(0, 0, 3);
    if (z->agent) z->agent->SetEnabled(false);  // stand still while the rule is read
    mc->Step(1);
    EXPECT_EQ(z->currentState == live::ZombieNPC::ZombieState::Chasing, r.chases);
  }
}

TEST_F(Zombies, OnlyALightHitWithoutPushRunsAChaseStep) {
  Start(2);
  struct Row {
    float damage;
    bool push;
    int steps;
  };
  for (Row r : {Row{30, false, 0}, Row{20, false, 1}, Row{25, false, 1}, Row{20, true, 0}}) {
    SCOPED_TRACE(testing::Message() << r.damage << (r.push ? " push" : ""));
    int id = SpawnZombie(0, {2, 0, -2}, "ZombieNPC", 1000);
    live::ZombieNPC* z = Zombie(0, id);
    int before = z->chaseSteps();
    mc->With(0, [&] { z->TakeDamage(r.damage, std::nullopt, r.push); });
    EXPECT_EQ(z->chaseSteps() - before, r.steps);
    EXPECT_FLOAT_EQ(z->health, 1000 - r.damage);
  }
}

TEST_F(Zombies, ASecondCommentReplacesTheFirstAndShowsTenSecondsFromItsArrival) {
  Start(1);
  int id = SpawnZombie(0, {2, 0, -2});
  live::ZombieNPC* z = Zombie(0, id);
  mc->With(0, [&] { z->StartSendComment("first"); });
  mc->RunFor(6);
  mc->With(0, [&] { z->StartSendComment("second"); });
  EXPECT_EQ(z->commentText->text, "second");
  mc->RunFor(9.5f);
  EXPECT_EQ(z->commentText->text, "second");
  mc->RunFor(1);
  EXPECT_EQ(z->commentText->text, "");
}

TEST_F(Zombies, DamageBeyondTheHealthStopsAtZeroAndTheBarFollows) {
  Start(1);
  int id = SpawnZombie(0, {2, 0, -2});
  live::ZombieNPC* z = Zombie(0, id);
  mc->With(0, [&] { z->TakeDamage(60, std::nullopt, true); });
  EXPECT_NEAR(z->greengroundImage->fillAmount, 50.0f / 110.0f, 1e-5);
  EXPECT_FLOAT_EQ(z->canvasGroup->alpha, 1);
  mc->With(0, [&] { z->TakeDamage(1000, std::nullopt, true); });
  EXPECT_FLOAT_EQ(z->health, 0);
  EXPECT_FLOAT_EQ(z->greengroundImage->fillAmount, 0);
}

}  // namespace
}  // namespace zombietest
