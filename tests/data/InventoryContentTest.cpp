/*
 * Loads the authored inventory into a client and checks that its data hangs together. SetUp builds
 * a fresh client for each test and makes it the current one, and the tests then reach the weapon,
 * car and profile data through their shared instances. Much of the checking compares lists that
 * run in parallel, such as categories and picks or tuning slots and picked sprites, because one
 * index is used across them. The last test creates the notification service from its template and
 * shows one toast through it.
 */
#include <gtest/gtest.h>

#include <set>

#include "data/CarDataSO.h"
#include "data/NotificationManager.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "data/WeaponId.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Client.h"
#include "platform/engine/Ui.h"
#include "support/ContentFixture.h"

namespace {

// The authored inventory keeps the invariants the game relies on.
class InventoryContentTest : public ::testing::Test {
 protected:
  // Each step needs the one before it: the client options take the content, and the scope takes
  // the client.
  void SetUp() override {
    content = testsupport::RepoContent();
    client = std::make_unique<engine::Client>(engine::ClientOptions{"content", 1, "", "", content});
    scope = std::make_unique<engine::CurrentClientScope>(*client);
  }
  // Members are destroyed in reverse order, so the scope ends before the client it refers to. Keep
  // the scope declared last.
  std::shared_ptr<const engine::Content> content;
  std::unique_ptr<engine::Client> client;
  std::unique_ptr<engine::CurrentClientScope> scope;
};

TEST_F(InventoryContentTest, Weapons) {
  data::WeaponDataSO* weapons = data::WeaponDataSO::instance();
  ASSERT_NE(weapons, nullptr);
  const size_t categories = weapons->WeaponsCategory.size();
  EXPECT_EQ(categories, 5u);
  // WeaponPicked and WeaponPickedIndices run parallel to WeaponsCategory, which lets the loop
  // below use c for all three.
  EXPECT_EQ(weapons->WeaponPicked.size(), categories);
  EXPECT_EQ(weapons->WeaponPickedIndices.size(), categories);
  // These two stop the test on failure, since the next line indexes element 0 of both lists.
  ASSERT_FALSE(weapons->WeaponsCategory.empty());
  ASSERT_FALSE(weapons->WeaponsCategory[0].weapon.empty());
  const data::WeaponSO* hands = weapons->WeaponsCategory[0].weapon[0];
  EXPECT_TRUE(hands->weaponSettings.isMelee);
  EXPECT_EQ(hands->weaponSettings.durability, 0);
  // Comparing addresses shows that FindSkin returns the element in the weapon's own list and not a
  // copy.
  EXPECT_EQ(weapons->FindSkin("0-0-0"), &hands->skins[0]);

  for (size_t c = 0; c < categories; ++c) {
    const auto& cat = weapons->WeaponsCategory[c];
    SCOPED_TRACE(cat.weaponCategory);
    EXPECT_GE(cat.weapon.size(), 2u);
    EXPECT_NE(cat.bulletSprite, nullptr);
    EXPECT_GE(cat.storedAmmo, 0);
    for (size_t w = 0; w < cat.weapon.size(); ++w) {
      const data::WeaponSO* weapon = cat.weapon[w];
      ASSERT_NE(weapon, nullptr);
      SCOPED_TRACE(weapon->weaponName);
      ASSERT_FALSE(weapon->weaponName.empty());
      // Works for single-digit categories: for c = 3 the name must begin with '3'.
      EXPECT_EQ(weapon->weaponName[0], char('0' + c));  // the weapon case colours by it
      ASSERT_FALSE(weapon->skins.empty());
      // Both flags follow the category index. Category 0 alone is melee and category 4 alone is
      // not raycast, so melee weapons carry the raycast flag too.
      EXPECT_EQ(weapon->weaponSettings.isMelee, c == 0);
      EXPECT_EQ(weapon->weaponSettings.isRaycastShoot, c != 4);
      EXPECT_GE(weapon->weaponSettings.bulletCount, 1);
      EXPECT_GT(weapon->weaponSettings.damage, 0.0f);
      // Melee weapons in category 0 are exempt from needing a blank shot sound.
      if (c > 0) {
        EXPECT_NE(weapon->weaponSettings.blankShotSound, nullptr);
      }
      // Collects sprite addresses. If two skins shared a sprite, the set would end up smaller than
      // the skin list.
      std::set<const engine::Sprite*> distinct;
      for (size_t s = 0; s < weapon->skins.size(); ++s) {
        const std::string id = data::WeaponId::Make(int(c), int(w), int(s));
        const engine::SpritePtr& sprite = weapon->skins[s].skinSprite;
        ASSERT_NE(sprite, nullptr) << id;
        // The sprite's name must equal the id made from its three positions, so moving a weapon or
        // skin within its list means renaming sprites as well.
        EXPECT_EQ(sprite->name, id);
        EXPECT_EQ(content->FindSprite(id), sprite);
        distinct.insert(sprite.get());
      }
      EXPECT_EQ(distinct.size(), weapon->skins.size());
    }
    // The pick points at the picked weapon's picked skin.
    int w = weapons->WeaponPickedIndices[c];
    const data::WeaponSO* picked = weapons->GetWeapon(int(c), w);
    ASSERT_NE(picked, nullptr);
    // A pick is stored twice, as indices and as a sprite. Changing one in the authored data
    // without the other fails here.
    EXPECT_EQ(weapons->WeaponPicked[c], picked->skins[size_t(picked->WeaponSkinPickedIndices)].skinSprite);
  }
}

TEST_F(InventoryContentTest, Cars) {
  data::CarDataSO* cars = data::CarDataSO::instance();
  ASSERT_NE(cars, nullptr);
  EXPECT_GE(cars->Cars.size(), 5u);
  // -1 is no index into Cars, so the authored data starts with no car picked.
  EXPECT_EQ(cars->pickedCar, -1);
  std::set<std::string> names;
  for (const data::CarSO* car : cars->Cars) {
    ASSERT_NE(car, nullptr);
    SCOPED_TRACE(car->carName);
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows up.
    EXPECT_TRUE(names.insert(car->carName).second) << "car names are distinct";
    EXPECT_NE(car->carSprite, nullptr);
    ASSERT_NE(car->materialCar, nullptr);
    EXPECT_GE(car->colorCar.size(), 1u);
    EXPECT_LE(car->colorCar.size(), 3u);
    // Colours count from 0 but the material's properties count from 1: k = 0 needs "_ColorB1" and
    // k = 2 needs "_ColorB3".
    for (size_t k = 0; k < car->colorCar.size(); ++k)
      EXPECT_TRUE(car->materialCar->HasProperty("_ColorB" + std::to_string(k + 1)));
    EXPECT_GE(car->tunings.size(), 3u);
    EXPECT_EQ(car->pickedTuningSprite.size(), car->tunings.size());
    EXPECT_EQ(car->pickedTuningSpriteIndices.size(), car->tunings.size());
    // Declared outside the slot loop, so a sprite reused in two different slots of one car fails
    // too, not only a repeat within a slot.
    std::set<const engine::Sprite*> distinct;
    size_t skins = 0;
    for (size_t j = 0; j < car->tunings.size(); ++j) {
      const auto& slot = car->tunings[j];
      ASSERT_FALSE(slot.skins.empty()) << slot.tuningName << " needs its stock part";
      for (auto& s : slot.skins) {
        ASSERT_NE(s.skinSprite, nullptr);
        distinct.insert(s.skinSprite.get());
        ++skins;
      }
      // Every slot starts on its first skin, the stock part.
      EXPECT_EQ(car->pickedTuningSprite[j], slot.skins[0].skinSprite);
    }
    EXPECT_EQ(distinct.size(), skins);
    EXPECT_NE(car->horn, nullptr);
    EXPECT_FALSE(car->collisionCar.empty());
  }
}

TEST_F(InventoryContentTest, Profile) {
  data::PlayerData* profile = data::PlayerData::instance();
  ASSERT_NE(profile, nullptr);
  EXPECT_GE(profile->heads.size(), 6u);
  EXPECT_GE(profile->nicknameColors.size(), 6u);
  EXPECT_GE(profile->graffiti.size(), 5u);
  EXPECT_FALSE(profile->charColors.empty());
  for (auto& c : profile->charColors) {
    // Stored colours have six digits and no "#", so it is added for the parser. Only the success
    // of the parse matters here, not the resulting colour.
    engine::Color parsed(0, 0, 0, 0);
    EXPECT_EQ(c.size(), 6u);
    EXPECT_TRUE(engine::TryParseHtmlString("#" + c, parsed)) << c;
  }
  for (auto& h : profile->heads) EXPECT_NE(h.headSprite, nullptr);
  std::set<std::string> names;
  for (auto& g : profile->graffiti) {
    EXPECT_NE(g.GraffitiSprite, nullptr);
    // Graffiti names must be unique within the profile.
    EXPECT_TRUE(names.insert(g.nameGraffiti).second) << g.nameGraffiti;
  }
  EXPECT_TRUE(profile->graffiti[0].isPurchased);
  // Level 1 with a threshold of 100 is the same starting point that PlayerData::ResetData
  // restores.
  EXPECT_EQ(profile->currentLevel, 1);
  EXPECT_EQ(profile->xpToNextLevel, 100);
}

TEST_F(InventoryContentTest, ToastTemplateAndService) {
  // The service is a component of this template, so the template is instantiated before Instance()
  // is asked for it.
  engine::GameObject* go = client->scene().Instantiate("NotificationManager");
  ASSERT_NE(go, nullptr);
  auto* service = data::NotificationManager::Instance();
  ASSERT_NE(service, nullptr);
  EXPECT_GE(service->soundEffect.size(), 2u);
  ASSERT_NE(service->notificationsParent.get(), nullptr);
  service->ShowNotification("hello", 5.0f, 0);
  // The toast is a child of the parent as soon as ShowNotification returns, with no frame step in
  // between.
  ASSERT_EQ(service->notificationsParent->childCount(), 1);
  engine::GameObject& toast = service->notificationsParent->GetChild(0)->gameObject();
  EXPECT_NE(toast.GetComponent<engine::CanvasGroup>(), nullptr);
  EXPECT_NE(toast.GetComponent<engine::AudioSource>(), nullptr);
  ASSERT_NE(toast.GetComponentInChildren<engine::Text>(), nullptr);
  EXPECT_EQ(toast.GetComponentInChildren<engine::Text>()->text, "hello");
}

}  // namespace
