#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZombieFixture.h"
#include "live/TikTokLiveGiftUnit.h"
#include "live/TikTokLiveParticleGift.h"
#include "platform/services/ClientServices.h"
#include "platform/services/FileLiveFeed.h"

namespace zombietest {

namespace {

class GiftStreaks : public Zombies {
 protected:
  void StartStreamer(int phones = 2) {
    Start(phones);
    feed = &services::Provide<services::LiveStream>(
        mc->client(0), std::make_shared<services::FileLiveFeed>(mc->client(0), "", "", "feed"));
  }
  // A viewer's gift as the wrapper hands it over, followed by a gift object with its picture preset.
  live::TikTokLiveParticleGift* Follow(int cost, bool presetPicture = true) {
    gift = std::make_shared<services::LiveGift>();
    gift->streakId = "s";
    gift->amount = 1;
    gift->sender = services::LiveUser{"anna_1", "Anna", ""};
    gift->gift = services::LiveGiftType{cost, "rose.png"};
    return mc->With(0, [&] {
      engine::GameObject* go = mc->scene(0).Instantiate("LiveGift", engine::Vec3(0.0f), engine::QuatIdentity());
      auto* p = go->GetComponent<live::TikTokLiveParticleGift>();
      if (presetPicture) p->texture = std::make_shared<engine::Texture2D>(4, 4);
      p->InitGiftParticle(gift);
      return p;
    });
  }
  void Amount(int amount) {
    mc->With(0, [&] {
      int change = amount - gift->amount;
      gift->amount = amount;
      gift->amountChanged.Invoke(*gift, change, amount);
    });
  }
  void End() {
    mc->With(0, [&] { gift->streakFinished.Invoke(*gift, gift->amount); });
  }
  std::vector<live::TikTokLiveGiftUnit*> Popups() { return mc->scene(0).FindObjectsOfType<live::TikTokLiveGiftUnit>(); }
  std::vector<live::ZombieNPC*> OwnZombies() {
    std::vector<live::ZombieNPC*> out;
    for (auto* z : mc->scene(0).FindObjectsOfType<live::ZombieNPC>())
      if (z->isOwner()) out.push_back(z);
    return out;
  }

  services::LiveStream* feed = nullptr;
  services::LiveGiftPtr gift;
};

TEST_F(GiftStreaks, EachUnitShowsItsPopupAndMakesTheRunningCountOfZombiesByTheGiftsCost) {
  struct Row {
    int cost;
    int sends;      // units of the streak
    bool ended;     // the streak's end arrives
    std::vector<std::string> counts;
    int zombies;
    const char* templ;
    float health, scale;
    float firstLifetime, firstMoveSpeed, endSize;
    // Seconds after the last notification: the streak's end delay, or the 10 s timer
    // of a streak that never passed one unit, whichever comes first.
    float endsAfter;
  };
  const Row rows[] = {
      {1, 1, false, {""}, 1, "ZombieNPC", 110, 1, 3.1f, 1.0f / 1.1f, 0.5f, 10},
      {5, 3, true, {"", "x2", "x3"}, 6, "ZombieNPC", 150, 1, 3.5f, 1.0f / 1.5f, 0.5f, 4.5f},
      {100, 1, true, {""}, 1, "BigZombieNPC", 1100, 3, 13, 1.0f / 11, 1.5f, 10},
      {500, 1, true, {""}, 1, "BigZombieNPC", 5100, 5, 53, 1.0f / 51, 5.5f, 10},
  };
  StartStreamer();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cost);
    live::TikTokLiveParticleGift* p = Follow(r.cost);
    engine::Ref<live::TikTokLiveParticleGift> alive(p);
    mc->Step(1);
    for (int k = 2; k <= r.sends; ++k) {
      Amount(k);
      Amount(k);  // the same amount again adds nothing
    }
    if (r.ended) End();
    EXPECT_EQ(p->countGifts, r.sends);
    std::vector<live::TikTokLiveGiftUnit*> popups = Popups();
    ASSERT_EQ(popups.size(), r.counts.size());
    std::vector<std::string> counts;
    for (auto* u : popups) counts.push_back(u->textCount->text);
    std::sort(counts.begin(), counts.end());
    std::vector<std::string> want = r.counts;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(counts, want);
    live::TikTokLiveGiftUnit* first = nullptr;
    for (auto* u : popups)
      if (u->textCount->text.empty()) first = u;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->textName->text, "Anna");
    EXPECT_NEAR(first->lifetime, r.firstLifetime, 1e-4);
    EXPECT_NEAR(first->moveSpeed, std::clamp(r.firstMoveSpeed, 0.01f, 0.5f), 1e-4);
    EXPECT_NEAR(first->endSize, r.endSize, 1e-4);

    std::vector<live::ZombieNPC*> zombies = OwnZombies();
    ASSERT_EQ(int(zombies.size()), r.zombies);
    for (auto* z : zombies) {
      EXPECT_EQ(z->gameObject().templateName(), r.templ);
      EXPECT_FLOAT_EQ(z->health, r.health);
      EXPECT_FLOAT_EQ(z->maxHealth, r.health);
      EXPECT_FLOAT_EQ(z->transform().localScale().x, r.scale);
      EXPECT_EQ(z->name(), "Anna");
      EXPECT_EQ(z->nicknameText->text, "Anna");
      EXPECT_EQ(z->target.get(), &Character(0, 0)->transform().Find("Gifts")->gameObject());
    }
    mc->RunFor(r.endsAfter - 0.2f);
    EXPECT_TRUE(alive) << "ended early";
    mc->RunFor(0.4f);
    EXPECT_FALSE(alive) << "did not end";
    if (r.ended) {
      EXPECT_TRUE(LogHas(0, "Streak finished with " + std::to_string(r.sends) + " gifts."));
    }
    // The next row starts from an empty street.
    mc->With(0, [&] {
      for (auto* z : OwnZombies()) mc->net(0).destroy(&z->gameObject());
    });
    mc->RunFor(60);
  }
}

TEST_F(GiftStreaks, APresetPictureWithAFirstAmountOfTwoKeepsTheObjectUntilTheStreakEnds) {
  StartStreamer();
  gift = nullptr;
  live::TikTokLiveParticleGift* p = mc->With(0, [&] {
    gift = std::make_shared<services::LiveGift>();
    gift->amount = 2;
    gift->sender = services::LiveUser{"bob", "Bob", ""};
    gift->gift = services::LiveGiftType{5, ""};
    engine::GameObject* go = mc->scene(0).Instantiate("LiveGift", engine::Vec3(0.0f), engine::QuatIdentity());
    auto* g = go->GetComponent<live::TikTokLiveParticleGift>();
    g->texture = std::make_shared<engine::Texture2D>(4, 4);
    g->InitGiftParticle(gift);
    return g;
  });
  engine::Ref<live::TikTokLiveParticleGift> alive(p);
  mc->RunFor(12);
  ASSERT_TRUE(alive);
  End();
  mc->RunFor(4.7f);
  EXPECT_FALSE(alive);
}

TEST_F(GiftStreaks, TheStreamersLiveZombiesAreBoundedWhilePopupsStillShow) {
  StartStreamer();
  live::TikTokLiveParticleGift* p = Follow(5);
  mc->Step(1);
  for (int k = 2; k <= 20; ++k) Amount(k);  // 210 zombies as written
  EXPECT_EQ(int(OwnZombies().size()), p->maxLiveZombies);
  EXPECT_EQ(p->unitsShown(), 20);
  EXPECT_EQ(mc->client(0).log().CountContaining("zombies are alive, the most this phone makes"), 1u);
  // A jump of thousands in one notification shows only the last units.
  Amount(10020);
  EXPECT_EQ(p->countGifts, 10020);
  EXPECT_EQ(p->unitsShown(), 20 + p->maxUnitsPerNotification);
  EXPECT_EQ(int(OwnZombies().size()), p->maxLiveZombies);
  EXPECT_EQ(mc->client(0).log().CountContaining("units in one notification"), 1u);
  mc->Step(2);
  int seen = 0;
  for (auto* z : mc->scene(1).FindObjectsOfType<live::ZombieNPC>()) seen += z->isOwner() ? 0 : 1;
  EXPECT_EQ(seen, p->maxLiveZombies);
}

TEST_F(GiftStreaks, WithoutAPictureNothingShowsUntilTheStreakGrows) {
  StartStreamer();
  live::TikTokLiveParticleGift* p = Follow(5, false);
  mc->Step(3);
  EXPECT_TRUE(LogHas(0, "Failed to apply texture. Material or sprite is null."));
  EXPECT_EQ(p->countGifts, 0);
  EXPECT_TRUE(OwnZombies().empty());
  Amount(2);
  EXPECT_EQ(p->countGifts, 2);
  EXPECT_EQ(OwnZombies().size(), 3u);
}

}  // namespace
}  // namespace zombietest
