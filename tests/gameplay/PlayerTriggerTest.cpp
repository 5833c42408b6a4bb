// The owner's character in trigger volumes: water, explosions, markers, quest
// objects and gang bosses.
#include <string>

#include "PlayerMatchFixture.h"
#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/physics/BoxCollider.h"

namespace playertest {
namespace {

using gameplay::PlayerController;

// Volumes are created in one phone's scene and not sent to the others, so whatever shows up on
// another phone must have come over the network.
class Triggers : public PlayerMatch {
 protected:
  // A trigger box tagged `tag` on phone i, centred at `at`.
  engine::GameObject* Volume(int i, const std::string& tag, engine::Vec3 at, const std::string& name = "Volume",
                             float size = 3) {
    return mc->With(i, [&] {
      engine::GameObject* go = mc->scene(i).CreateGameObject(name);
      go->SetTag(tag);
      go->SetLayer(engine::Layers::NameToLayer("Ignore Raycast"));
      go->transform().SetPosition(at);
      auto& box = go->AddComponent<physics::BoxCollider>();
      // One number sets all three sides: a size of 3 reaches 1.5 from the centre in each
      // direction.
      box.SetSize(engine::Vec3(size));
      box.SetIsTrigger(true);
      return go;
    });
  }
  int Splashes(int i) {
    int n = 0;
    // rfind from position 0 is a prefix test, so names with something after NPCSpray count too.
    // Objects already marked for destruction are left out, though the scene may still list them.
    for (engine::GameObject* go : mc->scene(i).RootObjects())
      if (go->name().rfind("NPCSpray", 0) == 0 && !go->destroyPending()) ++n;
    return n;
  }
  bool LogHas(int i, const std::string& text) { return mc->client(i).log().Contains(text); }
};

TEST_F(Triggers, WaterDrownsAtFullHealthWithoutAPushAndSplashesOnEveryPhone) {
  Start(2);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  ASSERT_FLOAT_EQ(pc->health, pc->maxHealth);
  ASSERT_EQ(Splashes(0), 0);
  engine::Vec3 at = pc->transform().position();
  // The water exists on phone 0 alone, so the splash expected on phone 1 cannot come from a
  // trigger there.
  Volume(0, "Water", at);
  // The trigger reports at the next physics step.
  ASSERT_TRUE(mc->RunUntil([&] { return pc->_isDead; }, 5)) << "100 damage kills a character of 100 health";
  EXPECT_FLOAT_EQ(pc->health, 0);
  // Multiplying by (1, 0, 1) drops the vertical speed, so a body that is falling or settling does
  // not count as pushed.
  EXPECT_LT(engine::Magnitude(pc->rb->velocity() * engine::Vec3(1, 0, 1)), 0.01f) << "the body is not pushed";
  EXPECT_EQ(Splashes(0), 1);
  ASSERT_TRUE(mc->RunUntil([&] { return Splashes(1) == 1; }, 30));
}

TEST_F(Triggers, AnExplosionHitsOnceKnocksBackAndHitsAgainOnlyAfterStandingUp) {
  Start(2);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  pc->forceExplosion = 5;
  engine::Vec3 at = pc->transform().position();
  // The blast's centre a little to one side, so the knock-back has a direction.
  Volume(0, "Explosion", at + engine::Vec3(1, 0, 0), "Blast", 8);
  ASSERT_TRUE(mc->RunUntil([&] { return pc->health < pc->maxHealth; }, 5));
  EXPECT_FLOAT_EQ(pc->health, pc->maxHealth - 5) << "one hit within the step";
  EXPECT_TRUE(pc->_isFallExplosion);
  // The volume is still there during these steps, so unchanged health shows that the knocked-back
  // state holds off further hits.
  mc->Step(6);
  EXPECT_FLOAT_EQ(pc->health, pc->maxHealth - 5) << "no more damage while knocked back";
  // Keep the character inside: once it starts to stand up, the blast hits again.
  ASSERT_TRUE(mc->RunUntil([&] { return pc->health < pc->maxHealth - 5; }, 600));
  // With forceExplosion at 5, two hits cost 10 in total. An exact match also rules out several
  // hits landing at once on standing up.
  EXPECT_FLOAT_EQ(pc->health, pc->maxHealth - 10);
  EXPECT_TRUE(pc->_isFallExplosion);
}

TEST_F(Triggers, OnlyTheOwnersCopyReactsToAnExplosion) {
  Start(2);
  mc->RunFor(0.5f);
  PlayerController* remote = Copy(1, 0);
  // The blast sits on phone 1's copy of phone 0's character, while the checks read the original on
  // phone 0. A reaction sent on by the copy would show there.
  Volume(1, "Explosion", remote->transform().position());
  mc->Step(5);
  EXPECT_FLOAT_EQ(Own(0)->health, Own(0)->maxHealth);
  EXPECT_FALSE(Own(0)->_isFallExplosion);
}

TEST_F(Triggers, MarkersAndQuestObjectsVanishWithoutManagersAndABadBossIsIgnored) {
  Start(1);
  PlayerController* pc = Own(0);
  mc->RunFor(0.5f);
  engine::Vec3 at = pc->transform().position();
  // The references turn false once their object is destroyed, which a raw pointer could not show.
  // The four volumes share one spot, so the character touches them together.
  engine::Ref<engine::GameObject> marker(Volume(0, "Marker", at));
  engine::Ref<engine::GameObject> quest(Volume(0, "QuestObj", at));
  // A boss carries its gang number in its object name, and 7 lies outside the accepted 0 to 2.
  engine::Ref<engine::GameObject> boss(Volume(0, "Boss", at, "7"));
  engine::Ref<engine::GameObject> tutorial(Volume(0, "TutorialTrigger", at));
  mc->Step(2);
  EXPECT_FALSE(marker) << "a marker is destroyed without progress";
  EXPECT_FALSE(quest) << "a quest object is destroyed without progress";
  EXPECT_TRUE(boss) << "a boss stays";
  EXPECT_TRUE(tutorial);
  EXPECT_TRUE(LogHas(0, "the boss '7' names no gang"));
  EXPECT_FALSE(pc->_isDead);
}

// Just 0, 1 and 2 name a gang; the rest must give -1. The table covers the number past the end, a
// minus sign, an empty name, trailing letters, plain text and twenty digits, which overflow even a
// 64-bit integer.
TEST(BossGang, OnlyTheDecimalIndexOfAGangCounts) {
  const struct {
    const char* name;
    int gang;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", -1}, {"-1", -1}, {"", -1}, {"1a", -1}, {"boss", -1},
               {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(PlayerController::BossGang(c.name), c.gang) << "'" << c.name << "'";
}

TEST_F(Triggers, ASplashFromAnyoneButTheCharactersOwnerIsDropped) {
  Start(2);
  mc->RunFor(0.5f);
  PlayerController* onOther = Copy(1, 0);
  int id = onOther->view()->id();
  // Phone 1 makes the call on its copy of a view that phone 0 owns, and addresses it to everyone,
  // so phone 0 is a receiver and has to turn it down by its sender.
  mc->With(1, [&] { mc->net(1).findView(id)->rpc("InstSpray", net::Target::All); });
  mc->Step(5);
  EXPECT_EQ(Splashes(0), 0) << "a forged splash never reaches the owner's phone";
}

}  // namespace
}  // namespace playertest
