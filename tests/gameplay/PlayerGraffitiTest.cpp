// Graffiti: the button's cooldown, a local decal on every phone, ten per character.
#include <string>

#include "PlayerMatchFixture.h"
#include "platform/engine/Client.h"
#include "platform/engine/ui/Image.h"
#include "platform/services/DecalProjector.h"

namespace playertest {
namespace {

using gameplay::PlayerController;

class Graffiti : public PlayerMatch {
 protected:
  // Every phone's copy of `owner`'s character takes the same 8 x 4 picture, as InitGraffiti gives it.
  void Paint(int owner) {
    auto tex = std::make_shared<engine::Texture2D>(8, 4);
    for (int i = 0; i < mc->size(); ++i) Copy(i, owner)->graffitiTexture = tex;
  }
  std::vector<services::DecalProjector*> Decals(int i) {
    return mc->scene(i).FindObjectsOfType<services::DecalProjector>();
  }
  // The HUD button of phone i, with its cooldown picture.
  void Press(int i) {
    mc->With(i, [&] {
      if (!cooldown) cooldown = &mc->scene(i).CreateGameObject("GraffitiCooldown")->AddComponent<engine::Image>();
      Own(i)->InstantiateGraffitiWithCooldown(cooldown);
    });
  }
  // What a press does, without waiting out the cooldown in between.
  void Spray(int i) {
    mc->With(i, [&] {
      Own(i)->InstantiateGraffiti();
      Own(i)->view()->rpc(&PlayerController::InstantiateGraffiti, net::Target::Others);
    });
  }
  engine::Image* cooldown = nullptr;
};

TEST_F(Graffiti, APressSpraysOnEveryPhoneAndASecondPressWithinTheCooldownDoesNothing) {
  Start(2);
  Paint(0);
  PlayerController* pc = Own(0);
  pc->distanceToGround = 0.4f;
  Press(0);
  EXPECT_TRUE(pc->isCooldown);
  ASSERT_EQ(Decals(0).size(), 1u);
  ASSERT_TRUE(mc->RunUntil([&] { return Decals(1).size() == 1; }, 30));
  // The owner lowers the decal by its own ground distance; the other phone sprays where the copy stands.
  EXPECT_NEAR(Decals(0)[0]->transform().position().y, pc->transform().position().y - 0.4f, 0.05f);
  EXPECT_NEAR(Decals(1)[0]->transform().position().y, Copy(1, 0)->transform().position().y, 0.05f);
  // The decal shows the whole picture, pivot in the middle, 100 pixels a unit.
  const services::DecalProjector* d = Decals(1)[0];
  ASSERT_TRUE(d->sprite);
  EXPECT_EQ(d->sprite->texture, Copy(1, 0)->graffitiTexture);
  EXPECT_FLOAT_EQ(d->sprite->rect.width, 8);
  EXPECT_FLOAT_EQ(d->sprite->rect.height, 4);
  EXPECT_FLOAT_EQ(d->sprite->pixelsPerUnit, 100);
  EXPECT_EQ(d->material->mainTexture(), Copy(1, 0)->graffitiTexture);

  mc->RunFor(5);
  Press(0);
  mc->Step(5);
  EXPECT_EQ(Decals(0).size(), 1u) << "a second press within 10 s does nothing";
  EXPECT_EQ(Decals(1).size(), 1u);
}

TEST_F(Graffiti, TheCooldownImageDrainsFromFullToEmptyInTenSeconds) {
  Start(1);
  Paint(0);
  Press(0);
  mc->Step(1);
  EXPECT_GT(cooldown->fillAmount, 0.95f);
  mc->RunFor(5);
  EXPECT_NEAR(cooldown->fillAmount, 0.5f, 0.05f);
  EXPECT_TRUE(Own(0)->isCooldown);
  mc->RunFor(5.1f);
  EXPECT_FLOAT_EQ(cooldown->fillAmount, 0);
  EXPECT_FALSE(Own(0)->isCooldown);
  Press(0);
  EXPECT_EQ(Decals(0).size(), 2u) << "the button works again once the cooldown has run out";
}

TEST_F(Graffiti, TheEleventhDecalRemovesThatCharactersFirstOnly) {
  Start(2);
  Paint(0);
  Paint(1);
  Spray(1);
  mc->Step(3);
  engine::Ref<engine::GameObject> others(Copy(0, 1)->graffitiList.at(0).get());
  std::vector<engine::Ref<engine::GameObject>> mine;
  for (int k = 0; k < 11; ++k) {
    Spray(0);
    mine.push_back(Own(0)->graffitiList.back());
    mc->Step(1);
  }
  mc->Step(5);
  EXPECT_FALSE(mine[0]) << "the first decal is gone";
  for (int k = 1; k < 11; ++k) EXPECT_TRUE(mine[size_t(k)]) << k;
  EXPECT_EQ(Own(0)->graffitiList.size(), 10u);
  EXPECT_TRUE(others) << "another character's decal stays";
  EXPECT_EQ(Copy(1, 0)->graffitiList.size(), 10u) << "the other phone keeps ten of them too";
}

TEST_F(Graffiti, AGuestsPressRunsTheCooldownButNobodyDraws) {
  Start(2);
  ASSERT_FALSE(Own(0)->graffitiTexture);
  Press(0);
  EXPECT_TRUE(Own(0)->isCooldown);
  mc->Step(10);
  EXPECT_TRUE(Decals(0).empty());
  EXPECT_TRUE(Decals(1).empty());
}

TEST_F(Graffiti, ADeadCharacterDoesNotSprayAndForgedCallsAreDropped) {
  Start(2);
  Paint(0);
  Paint(1);
  // Phone 1 forges the spray of phone 0's character.
  int id = Copy(1, 0)->view()->id();
  mc->With(1, [&] { mc->net(1).findView(id)->rpc("InstantiateGraffiti", net::Target::Others); });
  mc->Step(5);
  EXPECT_TRUE(Decals(0).empty()) << "only the owner sprays its character";
  // Nor may another phone press the owner's button.
  mc->With(1, [&] { Copy(1, 0)->InstantiateGraffitiWithCooldown(nullptr); });
  mc->Step(5);
  EXPECT_TRUE(Decals(0).empty());
  EXPECT_TRUE(Decals(1).empty());
  Own(0)->_isDead = true;
  Press(0);
  EXPECT_FALSE(Own(0)->isCooldown);
  EXPECT_TRUE(Decals(0).empty());
}

}  // namespace
}  // namespace playertest
