// The entry lists of the five cases, built from the shipped inventory assets,
// and their chances read from the lists (copies over size), not by sampling.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Client.h"
#include "progression/CaseManager.h"
#include "progression/CaseRewardList.h"
#include "support/ContentFixture.h"

using progression::CaseManager;
using progression::CaseRewardList;
using progression::RewardType;

namespace {

// Builds a new phone client for every test and puts the inventory assets back to their defaults,
// so a test may flip ownership flags freely. The counts expected below rest on that default state.
// The list builders are static calls that read the assets handed to them, so no sign-in is needed.
class CaseRewardListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ClientOptions o;
    o.name = "phone";
    o.content = testsupport::RepoContent();
    client = std::make_unique<engine::Client>(o);
    scope.emplace(*client);
    weapons = client->assets().Get<data::WeaponDataSO>("WeaponData");
    cars = client->assets().Get<data::CarDataSO>("CarData");
    profile = client->assets().Get<data::PlayerData>("PlayerData");
    // A fatal failure here makes gtest skip the test body, so the tests can use the three pointers
    // unchecked.
    ASSERT_TRUE(weapons && cars && profile);
    weapons->SetDefaultWeaponSettings();
    cars->SetDefaultCarData();
    profile->ResetData();
  }
  // Sums copies, not entries: two skin entries of 40 copies each give 80. A type that is not in
  // the list gives 0.
  int Copies(const CaseRewardList& l, RewardType t) {
    int n = 0;
    for (auto& e : l.entries()) n += e.reward.Type == t ? e.copies : 0;
    return n;
  }
  std::unique_ptr<engine::Client> client;
  // Declared after client, so it is destroyed first, while the client it was made from still
  // exists.
  std::optional<engine::CurrentClientScope> scope;
  data::WeaponDataSO* weapons = nullptr;
  data::CarDataSO* cars = nullptr;
  data::PlayerData* profile = nullptr;
};

TEST_F(CaseRewardListTest, EachCaseListsWhatIsNotOwnedWithItsCopies) {
  data::WeaponCategory& pistols = weapons->WeaponsCategory[1];
  data::WeaponSO& pistol = *pistols.weapon[0];  // three skins, stock skin 0 owned by default
  // With nothing owned, 4 + 3 + 3 = 10 skins and 30 XP copies make 40. With the stock part of each
  // slot owned, 3 + 2 + 2 = 7 skins are left and the list has 37 copies.
  data::CarSO& sedan = *cars->Cars[0];           // tuning slots of 4, 3 and 3 skins
  struct Row {
    const char* what;
    // Both lambdas capture by reference and read the assets only when called, so build sees what
    // arrange has just changed.
    std::function<void()> arrange;
    std::function<CaseRewardList()> build;
    size_t size;
    RewardType kind;
    int kindCopies;  // copies of `kind` in all
  };
  // The rows share one set of assets and run from top to bottom, and nothing is reset between
  // them. Rows that need unowned items must therefore stand before the row that marks those items
  // as owned. The weapon rows already run with every skin of the first pistol owned and still
  // expect three copies per listed category.
  std::vector<Row> rows = {
      {"skin case, two skins unowned (U = 2)", [] {},
       [&] { return CaseManager::GenerateRewards(pistol, pistols); }, 300 + 40 * 2, RewardType::Skin, 80},
      {"skin case, every skin owned (U = 0)", [&] { for (auto& s : pistol.skins) s.isPurchased = true; },
       [&] { return CaseManager::GenerateRewards(pistol, pistols); }, 300, RewardType::Ammo, 300},
      {"tuning case, nothing owned (K = 10)", [] {},
       [&] { return CaseManager::TuningRewards(sedan, 0, nullptr); }, 10 + 30, RewardType::XP, 30},
      {"tuning case, stock parts owned (K = 7)",
       [&] { for (auto& t : sedan.tunings) t.skins[0].isPurchased = true; },
       [&] { return CaseManager::TuningRewards(sedan, 0, nullptr); }, 7 + 30, RewardType::Tuning, 7},
      {"weapon case {1}", [] {}, [&] { return CaseManager::WeaponCaseRewards(*weapons, {1}); }, 3, RewardType::Skin, 3},
      {"weapon case {1, 1}", [] {}, [&] { return CaseManager::WeaponCaseRewards(*weapons, {1, 1}); }, 6,
       RewardType::Skin, 6},
      {"weapon case {-1, 99}", [] {}, [&] { return CaseManager::WeaponCaseRewards(*weapons, {-1, 99}); }, 0,
       RewardType::Skin, 0},
      {"car case, none owned", [] {}, [&] { return CaseManager::CarCaseRewards(*cars, {0, 1, 2, 3}); }, 4,
       RewardType::Car, 4},
      {"car case, cars 0 to 3 owned (later cars are not allowed)",
       [&] { for (int i = 0; i < 4; ++i) cars->Cars[size_t(i)]->isPurchased = true; },
       [&] { return CaseManager::CarCaseRewards(*cars, {0, 1, 2, 3}); }, 0, RewardType::Car, 0},
      {"graffiti case, only the own slot owned", [] {}, [&] { return CaseManager::GraffitiCaseRewards(*profile); },
       profile->graffiti.size() - 1, RewardType::Graffiti, int(profile->graffiti.size() - 1)},
      {"graffiti case, all but the own slot owned, the own slot not",
       [&] {
         for (auto& g : profile->graffiti) g.isPurchased = true;
         // Slot 0 must stay out of the list even when it is flagged as not owned, so with all
         // others owned nothing is left.
         profile->graffiti[0].isPurchased = false;
       },
       [&] { return CaseManager::GraffitiCaseRewards(*profile); }, 0, RewardType::Graffiti, 0},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.arrange();
    CaseRewardList list = row.build();
    // size() counts copies while entries() holds one element per distinct reward: 380 against 7
    // for the first row.
    EXPECT_EQ(list.size(), row.size);
    EXPECT_EQ(Copies(list, row.kind), row.kindCopies);
    double total = 0;
    for (size_t i = 0; i < list.entries().size(); ++i) {
      EXPECT_DOUBLE_EQ(list.Chance(i), double(list.entries()[i].copies) / double(list.size()));
      total += list.Chance(i);
    }
    // An empty list leaves total at 0, so the sum is checked only when there are entries. The
    // tolerance absorbs rounding in sums such as 5 * 60/380 + 2 * 40/380.
    if (!list.empty()) {
      EXPECT_NEAR(total, 1.0, 1e-12);
    }
  }
}

TEST_F(CaseRewardListTest, SkinCaseChancesAndContentFollowTheList) {
  data::WeaponCategory& pistols = weapons->WeaponsCategory[1];
  data::WeaponSO& pistol = *pistols.weapon[0];
  CaseRewardList list = CaseManager::GenerateRewards(pistol, pistols, {1, 0, -1, -1});
  // Fatal, because the loops below index entries 0 to 6 directly.
  ASSERT_EQ(list.entries().size(), 7u);  // five multipliers, two skins
  // The 300 ammo copies are split evenly, 60 for each multiplier, and multiplier m sits at index m
  // - 1.
  for (int m = 1; m <= 5; ++m) {
    const auto& e = list.entries()[size_t(m - 1)];
    EXPECT_EQ(e.reward.Type, RewardType::Ammo);
    EXPECT_EQ(e.reward.Multiplier, m);
    EXPECT_EQ(e.reward.Sprite, pistols.bulletSprite);
    EXPECT_DOUBLE_EQ(list.Chance(size_t(m - 1)), 60.0 / 380.0);
  }
  // Skin 0 is owned and gets no entry, so entry 5 is skin 1 and entry 6 is skin 2, hence k - 4.
  for (size_t k = 5; k < 7; ++k) {
    const auto& e = list.entries()[k];
    EXPECT_EQ(e.reward.Type, RewardType::Skin);
    EXPECT_EQ(e.reward.Sprite, pistol.skins[k - 4].skinSprite);
    EXPECT_TRUE(e.reward.Name.empty());
    EXPECT_EQ(e.holder.skin, int(k - 4));
    EXPECT_DOUBLE_EQ(list.Chance(k), 40.0 / 380.0);
  }
  // Every copy maps to its entry in order: copy 299 is the last x5, copy 300 the first skin.
  EXPECT_EQ(list.AtCopy(0).reward.Multiplier, 1);
  // Both sides of a boundary are probed: copies 0 to 59 are x1 and 60 to 119 are x2.
  EXPECT_EQ(list.AtCopy(59).reward.Multiplier, 1);
  EXPECT_EQ(list.AtCopy(60).reward.Multiplier, 2);
  EXPECT_EQ(list.AtCopy(299).reward.Multiplier, 5);
  EXPECT_EQ(list.AtCopy(300).holder.skin, 1);
  // The skins take 300 to 339 and 340 to 379, so 379 is the last valid copy of 380.
  EXPECT_EQ(list.AtCopy(379).holder.skin, 2);
}

TEST_F(CaseRewardListTest, WeaponCaseEntriesTakeTheirOwnCategorysColourAndSkipWeaponsWithoutAPicture) {
  data::WeaponCategory& pistols = weapons->WeaponsCategory[1];
  // A name without its category's digit: the colour still comes from the weapon's own category.
  std::string kept = pistols.weapon[1]->weaponName;
  pistols.weapon[1]->weaponName = "Revolver";
  engine::SpritePtr picture = pistols.weapon[2]->skins[0].skinSprite;
  // The category normally yields three entries; without a stock picture this weapon is left out
  // and two remain.
  pistols.weapon[2]->skins[0].skinSprite = nullptr;
  CaseRewardList list = CaseManager::WeaponCaseRewards(*weapons, {1});
  ASSERT_EQ(list.entries().size(), 2u);
  for (auto& e : list.entries()) {
    EXPECT_EQ(e.holder.category, 1);
    EXPECT_EQ(e.reward.Color, pistols.colorCategory);
  }
  EXPECT_EQ(list.entries()[1].reward.Name, "Revolver");
  // One log line is expected for the name lacking its category number and one for the missing
  // picture. The renamed weapon is still listed, under its unchanged name.
  EXPECT_EQ(client->log().CountContaining("Имя оружия 'Revolver' не начинается с номера его категории 1"), 1u);
  EXPECT_EQ(client->log().CountContaining("отсутствует спрайт для отображения."), 1u);
  pistols.weapon[1]->weaponName = kept;
  pistols.weapon[2]->skins[0].skinSprite = picture;
}

TEST_F(CaseRewardListTest, CarAndGraffitiEntriesCarryTheirPictureNameAndColour) {
  CaseRewardList carsList = CaseManager::CarCaseRewards(*cars, {1, 3});
  ASSERT_EQ(carsList.entries().size(), 2u);
  EXPECT_EQ(carsList.entries()[0].reward.Name, cars->Cars[1]->carName);
  EXPECT_EQ(carsList.entries()[0].reward.Sprite, cars->Cars[1]->carSprite);
  EXPECT_EQ(carsList.entries()[0].reward.Color, cars->Cars[1]->colorCar[0].color);
  // holder.item carries the index into Cars, not the position in the list, so the second entry
  // holds 3.
  EXPECT_EQ(carsList.entries()[1].holder.item, 3);

  CaseRewardList g = CaseManager::GraffitiCaseRewards(*profile);
  ASSERT_FALSE(g.empty());
  const auto& first = g.entries()[0];
  // The first entry is slot 1, as slot 0 is never offered.
  EXPECT_EQ(first.holder.item, 1);
  EXPECT_EQ(first.reward.Name, profile->graffiti[1].nameGraffiti);
  ASSERT_TRUE(first.reward.Sprite);
  EXPECT_EQ(first.reward.Sprite->texture, profile->graffiti[1].GraffitiSprite);
  // The graffiti asset stores a texture, so the reward's sprite must span the full texture width
  // with its pivot centred horizontally.
  EXPECT_EQ(first.reward.Sprite->rect.width, float(profile->graffiti[1].GraffitiSprite->width()));
  EXPECT_EQ(first.reward.Sprite->pivot.x, 0.5f);
}

}  // namespace
