/*
 * Checks the resets of car and weapon data, and the conversion between colours and hex text, on
 * objects built by hand instead of loaded content. The data lists hold raw pointers, so each test
 * keeps the cars or weapons in unique_ptr owners that outlive the lists. Before a reset everything
 * is put in a state unlike the default, so a field that the reset forgets stands out. The colour
 * test needs no such objects and works from a table of texts.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/CarDataSO.h"
#include "data/ColorText.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Client.h"

namespace {

engine::ClientOptions Named(const char* name) {
  engine::ClientOptions o;
  o.name = name;
  return o;
}

class InventoryResetTest : public ::testing::Test {
 protected:
  // The scope refers to the client, so it is declared after it and destroyed before it.
  engine::Client client{Named("p1")};
  engine::CurrentClientScope scope{client};
};

// Builds a car that is as far from the default as possible: everything purchased, all colours red,
// and each slot on skin 2. Index 2 is a real skin only when skinsPerSlot is at least 3; the
// callers pass 4 and 3.
std::unique_ptr<data::CarSO> MakeCar(int slots, int skinsPerSlot, int colours) {
  auto car = std::make_unique<data::CarSO>();
  for (int j = 0; j < slots; ++j) {
    data::Tuning t;
    t.tuningName = "slot" + std::to_string(j);
    t.skins.resize(size_t(skinsPerSlot));
    for (auto& s : t.skins) s.isPurchased = true;
    car->tunings.push_back(t);
  }
  for (int k = 0; k < colours; ++k) {
    data::ColorCar c;
    c.colorString = "FF0000";
    c.color = engine::Color::Red();
    car->colorCar.push_back(c);
  }
  car->isPurchased = true;
  car->pickedTuningSpriteIndices.assign(size_t(slots), 2);
  car->pickedTuningSprite.assign(size_t(slots), nullptr);
  car->materialCar = std::make_shared<engine::Material>();
  // The material gets the same red as the colour list, so the test can tell whether the reset
  // repaints the material and not just the stored text.
  for (int k = 0; k < colours; ++k) car->materialCar->SetColor(data::ColorText::MaterialProperty(k), engine::Color::Red());
  return car;
}

TEST_F(InventoryResetTest, DefaultCarDataOwnsNothing) {
  auto a = MakeCar(3, 4, 2);
  auto b = MakeCar(2, 3, 3);
  // With two slots and a single index, the reset has to size the list by the tunings: {1} must
  // become {0, 0}.
  b->pickedTuningSpriteIndices = {1};  // shorter than its slots
  data::CarDataSO cars;
  // Cars does not own what it points to; a and b are declared earlier and so outlive it.
  cars.Cars = {a.get(), b.get()};
  cars.pickedCar = 1;

  cars.SetDefaultCarData();

  EXPECT_EQ(cars.pickedCar, -1);
  for (data::CarSO* car : cars.Cars) {
    EXPECT_FALSE(car->isPurchased);
    for (auto& slot : car->tunings)
      for (auto& skin : slot.skins) EXPECT_FALSE(skin.isPurchased);  // not even the stock part
    for (size_t k = 0; k < car->colorCar.size(); ++k) {
      EXPECT_EQ(car->colorCar[k].colorString, "FFFFFF");
      EXPECT_EQ(car->colorCar[k].color, engine::Color::White());
      EXPECT_EQ(car->materialCar->GetColor("_ColorB" + std::to_string(k + 1)), engine::Color::White());
    }
    // Comparing whole vectors catches a wrong length as well as a wrong index.
    EXPECT_EQ(car->pickedTuningSpriteIndices, std::vector<int>(car->tunings.size(), 0));
    EXPECT_EQ(car->pickedTuningSprite.size(), car->tunings.size());  // left alone
  }
}

TEST_F(InventoryResetTest, DefaultWeaponsOwnOnlyBareHands) {
  // Keeps the weapons alive while the category lists hold only raw pointers to them.
  std::vector<std::unique_ptr<data::WeaponSO>> owned;
  data::WeaponDataSO weapons;
  for (int c = 0; c < 3; ++c) {
    data::WeaponCategory cat;
    // Gives the categories 10, 11 and 12, so the check on category 2 at the end would notice ammo
    // taken from another one.
    cat.storedAmmo = 10 + c;
    cat.burningAmmo = 5;
    for (int w = 0; w < 2; ++w) {
      auto weapon = std::make_unique<data::WeaponSO>();
      weapon->isPurchased = true;
      weapon->skins.resize(3);
      // The first skin starts locked and the last one owned, so the reset must both grant and
      // revoke to pass.
      weapon->skins[0].isPurchased = false;
      weapon->skins[2].isPurchased = true;
      weapon->WeaponSkinPickedIndices = 2;
      cat.weapon.push_back(weapon.get());
      owned.push_back(std::move(weapon));
    }
    // Copies the category with its pointers, so the weapons in the list are the same objects that
    // owned holds.
    weapons.WeaponsCategory.push_back(cat);
  }
  weapons.WeaponPickedIndices = {1, 1, 0};
  weapons.WeaponPicked = {nullptr, nullptr, nullptr};

  weapons.SetDefaultWeaponSettings();

  int ownedCount = 0;
  for (size_t c = 0; c < weapons.WeaponsCategory.size(); ++c)
    for (size_t w = 0; w < weapons.WeaponsCategory[c].weapon.size(); ++w) {
      const data::WeaponSO* weapon = weapons.WeaponsCategory[c].weapon[w];
      if (weapon->isPurchased) ++ownedCount;
      // Only the first weapon of the first category stays purchased, yet every weapon, purchased
      // or not, keeps its first skin unlocked, as the skin loop below checks.
      EXPECT_EQ(weapon->isPurchased, c == 0 && w == 0);
      EXPECT_EQ(weapon->WeaponSkinPickedIndices, 0);
      for (size_t s = 0; s < weapon->skins.size(); ++s) EXPECT_EQ(weapon->skins[s].isPurchased, s == 0);
    }
  EXPECT_EQ(ownedCount, 1);
  // Picks and ammo are not the reset's business.
  EXPECT_EQ(weapons.WeaponPickedIndices, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(weapons.WeaponsCategory[2].storedAmmo, 12);
  EXPECT_EQ(weapons.WeaponsCategory[2].burningAmmo, 5);
  EXPECT_TRUE(client.log().Contains("Дефолтные настройки оружия установлены."));
}

TEST_F(InventoryResetTest, ColourText) {
  struct Case {
    const char* text;
    bool parses;
    engine::Color want;
  };
  // The colour holds this value before each parse, and failing cases expect it back, so a failed
  // parse must leave its output untouched.
  const engine::Color kept(0.25f, 0.5f, 0.75f, 0.5f);
  // In "00ff0080" the lower-case digits are accepted and the last pair is alpha, 0x80 = 128, hence
  // 128 / 255. "FF00" is read as four single digits, each doubled: FF, FF, 00, 00, which is yellow
  // with zero alpha. Seven and ten digits match no accepted length.
  const Case cases[] = {
      {"FF0000", true, {1, 0, 0, 1}},
      {"00ff0080", true, {0, 1, 0, 128 / 255.0f}},
      {"", false, kept},
      {"#FF0000", false, kept},            // the "#" is the reader's, not the text's
      {"red", false, kept},
      {"GG0000", false, kept},
      {"FF00", true, {1, 1, 0, 0}},        // HTML short forms parse too
      {"FF00000", false, kept},
      {"FF0000FF00", false, kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    engine::Color color = kept;
    EXPECT_EQ(data::ColorText::TryParse(c.text, color), c.parses);
    EXPECT_NEAR(color.r, c.want.r, 1e-6);
    EXPECT_NEAR(color.g, c.want.g, 1e-6);
    EXPECT_NEAR(color.b, c.want.b, 1e-6);
    EXPECT_NEAR(color.a, c.want.a, 1e-6);
  }
  // Channels are scaled by 255 and rounded: 0.5 gives 127.5, written as 80 (128), and an alpha of
  // 0.25 gives 63.75, written as 40 (64). ToRGB drops the alpha.
  EXPECT_EQ(data::ColorText::ToRGB({1, 0.5f, 0, 0.25f}), "FF8000");
  EXPECT_EQ(data::ColorText::ToRGBA({1, 0.5f, 0, 0.25f}), "FF800040");
  engine::Color round;
  ASSERT_TRUE(data::ColorText::TryParse(data::ColorText::ToRGBA({0.2f, 0.4f, 0.6f, 0.8f}), round));
  // The text survives a round trip: 0.2, 0.4, 0.6 and 0.8 become 51, 102, 153 and 204, which are
  // 33, 66, 99 and CC.
  EXPECT_EQ(data::ColorText::ToRGBA(round), "336699CC");
  engine::Color absent = kept;
  // OrDefault supplies a text that parses to white, while a text such as "E53935" comes back
  // unchanged.
  EXPECT_TRUE(data::ColorText::TryParse(data::ColorText::OrDefault(""), absent));
  EXPECT_EQ(absent, engine::Color::White());
  EXPECT_EQ(data::ColorText::OrDefault("E53935"), "E53935");
  EXPECT_EQ(data::ColorText::MaterialProperty(0), "_ColorB1");
  EXPECT_EQ(data::ColorText::MaterialProperty(2), "_ColorB3");
}

}  // namespace
