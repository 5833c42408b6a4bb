/*
 * Checks the red screen flash that follows damage, first on a bare image stepped by hand and then
 * in a two-player match. A hit sets a target alpha from its damage, and a routine raises the image
 * to it, holds it and fades it out over the following frames. The match test sends the hit across
 * the network and watches the image that the hub shares with the local character.
 */
#include "gameplay/player/DamageVignette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CityMatchFixture.h"

#include "platform/engine/Client.h"

namespace {

class DamageVignetteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<engine::Client>(engine::ClientOptions{"c1", 1, "", "", std::make_shared<engine::Content>()});
    scope = std::make_unique<engine::CurrentClientScope>(*client);
    auto* screen = client->scene().CreateGameObject("Vignette");
    image = &screen->AddComponent<engine::Image>();
    image->color = engine::Color(1, 0, 0, 0);
    auto* player = client->scene().CreateGameObject("Player");
    dv = &player->AddComponent<gameplay::DamageVignette>();
    dv->vignetteImage = image;
  }
  // Steps of 0.1 s make the rise easy to count: alpha grows by 0.1 a frame.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) client->scene().Step(0.1f);
  }

  std::unique_ptr<engine::Client> client;
  // Declared after client so that it is destroyed first, while the client it refers to still
  // exists.
  std::unique_ptr<engine::CurrentClientScope> scope;
  engine::Image* image = nullptr;
  gameplay::DamageVignette* dv = nullptr;
};

TEST_F(DamageVignetteTest, FlashRisesHoldsAndFades) {
  dv->TriggerDamageEffect(3);
  EXPECT_FLOAT_EQ(dv->targetAlpha(), 0.3f);
  Frames(3);  // 0.1 a frame at fade-in speed 1
  EXPECT_NEAR(image->color.a, 0.3f, 1e-5f);
  EXPECT_FLOAT_EQ(image->color.r, 1);
  Frames(5);  // held for 0.5 s
  EXPECT_NEAR(image->color.a, 0.3f, 1e-5f);
  // The fade has to land on zero and end its routine, not merely come close.
  Frames(6);
  EXPECT_FLOAT_EQ(image->color.a, 0);
  EXPECT_FALSE(dv->fadeRoutine.running());
}

TEST_F(DamageVignetteTest, ASecondHitRestartsFromTheCurrentAlphaAndIsCapped) {
  dv->TriggerDamageEffect(3);
  Frames(2);
  float now = image->color.a;
  EXPECT_NEAR(now, 0.2f, 1e-5f);
  dv->TriggerDamageEffect(1);
  // The new target builds on the alpha now on screen, 0.2 + 0.1 = 0.3, not on the earlier target,
  // which would give 0.4.
  EXPECT_NEAR(dv->targetAlpha(), now + 0.1f, 1e-5f);
  Frames(1);
  EXPECT_NEAR(image->color.a, 0.3f, 1e-5f);
  dv->TriggerDamageEffect(30);
  // Uncapped, 30 damage would add 3.0 of alpha; the target stops at 0.5.
  EXPECT_FLOAT_EQ(dv->targetAlpha(), 0.5f);
  Frames(10);
  EXPECT_LE(image->color.a, 0.5f);
  // A flash with no image set, or a damage that is not a number, changes nothing.
  dv->TriggerDamageEffect(std::nanf(""));
  EXPECT_FLOAT_EQ(dv->targetAlpha(), 0.5f);
  dv->vignetteImage = nullptr;
  dv->TriggerDamageEffect(3);
  Frames(1);
}

}  // namespace

namespace citytest {
namespace {

// The shipped match screen flashes: the hub hands its image to the local character.
TEST_F(CityMatch, AHitOnTheShippedMatchScreenFlashesItsEdge) {
  Start(2);
  gameplay::PlayerController* victim = Own(0);
  gameplay::PlayerController* attacker = Own(1);
  rooms::PlayerManager* pm = Hub(0);
  ASSERT_TRUE(pm->vignetteImage) << "the match screen has a damage vignette";
  ASSERT_NE(victim->damageVignette.get(), nullptr);
  EXPECT_EQ(victim->damageVignette->vignetteImage.get(), pm->vignetteImage.get());
  EXPECT_FLOAT_EQ(pm->vignetteImage->color.a, 0) << "invisible until hit";
  // A hit from the other phone, as its weapon sends it.
  gameplay::PlayerController* victimThere = Copy(1, 0);
  mc->With(1, [&] {
    victimThere->view()->rpcTo(&gameplay::PlayerController::RPC_TakeDamage, victimThere->view()->owner(),
                               attacker->transform().position(), 3.0f, attacker->view()->id(), false, 0.0f,
                               std::string("0-0-0"));
  });
  // The highest alpha is kept over all the frames because the flash rises and falls. At 60 frames
  // a second, 40 frames last about 0.67 s, enough for the 0.3 s rise.
  float peak = 0;
  for (int i = 0; i < 40; ++i) {
    mc->Step();
    peak = std::max(peak, pm->vignetteImage->color.a);
  }
  EXPECT_NEAR(peak, 0.3f, 1e-4f) << "3 damage: 0.3 of alpha";
  mc->RunFor(1.5f);
  EXPECT_FLOAT_EQ(pm->vignetteImage->color.a, 0) << "and it fades again";
  // Only the victim's own screen flashes.
  EXPECT_FLOAT_EQ(Hub(1)->vignetteImage->color.a, 0);
}

}  // namespace
}  // namespace citytest
