/*
 * Runs the wardrobe screen in a client scene with hand-made widgets and checks what its button and
 * slider handlers change. Ownership, picks and stored settings that start-up reads must be set
 * before Build(); after that the tests call the handlers directly. Results are read back from the
 * widgets, from the weapon and profile data shared with the fixture, and from the settings. Head
 * and nickname colour indices go through data::SafePrefs, while the nickname, its prefix and the
 * colour text are plain client settings.
 */
#include <regex>

#include "CustomisationFixture.h"
#include "data/ColorText.h"
#include "data/SafePrefs.h"
#include "platform/engine/Settings.h"
#include "progression/Wardrobe.h"

namespace {

using progressiontest::CustomisationFixture;

class WardrobeTest : public CustomisationFixture {
 protected:
  // The wardrobe with a full layout; its start-up runs on the next frames.
  progression::Wardrobe* Build() {
    auto* go = client->scene().CreateGameObject("Wardrobe");
    auto& w = go->AddComponent<progression::Wardrobe>();
    w.WeaponDataSO = weapons;
    w.playerData = profile;
    w.textType = Widget<engine::Text>(*go, "Type");
    w.weaponImage = Widget<engine::Image>(*go, "Weapon");
    w.skinImage = Widget<engine::Image>(*go, "Skin");
    w.skinsGO = Object(*go, "Skins");
    w.buyGO = Object(*go, "Buy");
    // Both lists get one image per category, so tests can index them by category number.
    for (size_t i = 0; i < weapons->WeaponsCategory.size(); ++i) {
      w.pickWeapons.push_back(Widget<engine::Image>(*go, "Pick" + std::to_string(i)));
      w.imageWeaponPicked.push_back(Widget<engine::Image>(*go, "Picked" + std::to_string(i)));
    }
    w.TitleColorNameText = Widget<engine::Text>(*go, "Title");
    w.nickname = Widget<engine::Text>(*go, "Nick");
    w.HColor = Widget<engine::Slider>(*go, "H");
    w.SColor = Widget<engine::Slider>(*go, "S");
    w.VColor = Widget<engine::Slider>(*go, "V");
    // Hue runs to 360 and saturation and value to 100; the slider handlers are called with numbers
    // on these scales.
    w.HColor->maxValue = 360;
    w.SColor->maxValue = w.VColor->maxValue = 100;
    w.HcolorText = Widget<engine::Text>(*go, "Ht");
    w.ScolorText = Widget<engine::Text>(*go, "St");
    w.VcolorText = Widget<engine::Text>(*go, "Vt");
    for (int k = 0; k < 4; ++k) w.btnColorImage.push_back(Widget<engine::Image>(*go, "C" + std::to_string(k)));
    w.Character = Widget<engine::Image>(*go, "Character");
    w.Character->material = std::make_shared<engine::Material>();
    w.Ssprite = Widget<engine::Image>(*go, "Ss");
    w.Vsprite = Widget<engine::Image>(*go, "Vs");
    w.headSprite = Widget<engine::Image>(*go, "Head");
    w.headSpriteBtn = Widget<engine::Image>(*go, "HeadBtn");
    w.imageBtnColor = Widget<engine::Image>(*go, "NickBtn");
    // A real 1x1 sprite, not a null pointer, so a test can tell a slot set to blank from an image
    // that has no sprite.
    w.nullSprite = engine::Sprite::FromTexture(std::make_shared<engine::Texture2D>(1, 1), {0.5f, 0.5f}, 100, "null");
    // ASSERT_TRUE needs a function that returns void, so a start-up that never gets ready is
    // reported here and the pointer is still returned.
    EXPECT_TRUE(StepUntil([&] { return w.ready(); }));
    return &w;
  }
  // Clears all heads first, so the list is the whole set owned afterwards. Indices are not checked
  // and must be below heads.size().
  void OwnHeads(std::initializer_list<int> owned) {
    for (auto& h : profile->heads) h.isPurchased = false;
    for (int i : owned) profile->heads[size_t(i)].isPurchased = true;
  }
  // A reference into the shared data, so a purchase made through it after Build() is seen by the
  // wardrobe as well.
  data::WeaponSO& W(int c, int w) { return *weapons->WeaponsCategory[size_t(c)].weapon[size_t(w)]; }
};

TEST_F(WardrobeTest, TheStoredHeadIsRestoredWithinOnePassOfTheList) {
  // A head of -1 means that no head sprite may be shown; storedAfter is what the setting must hold
  // once start-up is over.
  struct Case {
    const char* what;
    std::initializer_list<int> owned;
    int stored, head, storedAfter;
  };
  // In the third row 2 is stored but not owned: two steps from head 0 over the owned ones go to 1,
  // then 3, so 3 is expected and stored back.
  const Case cases[] = {
      {"all up to it owned", {0, 1, 2, 3}, 3, 3, 3},
      {"an unowned one between", {0, 1, 3}, 3, 3, 3},
      {"itself not owned: the old replay", {0, 1, 3}, 2, 3, 3},
      {"huge: one pass, not a spin", {0, 1, 2, 3}, 1 << 30, 0, 0},
      {"zero", {0, 2}, 0, 0, 0},
      {"negative: nothing", {0, 1}, -4, -1, -4},
  };
  for (const auto& c : cases) {
    OwnHeads(c.owned);
    data::SafePrefs::SetInt("WardrobeHead", c.stored);
    auto* w = Build();
    if (c.head < 0) {
      EXPECT_EQ(w->headSprite->sprite, nullptr) << c.what;
    } else {
      EXPECT_EQ(w->currentHead, c.head) << c.what;
      EXPECT_EQ(profile->pickedHeadIndex, c.head) << c.what;
      EXPECT_EQ(w->headSprite->sprite, profile->heads[size_t(c.head)].headSprite) << c.what;
      EXPECT_EQ(profile->pickedHead, profile->heads[size_t(c.head)].headSprite) << c.what;
    }
    // The default 77 matches no row, so a missing key fails; a default of 0 would hide it in the
    // rows that expect 0.
    EXPECT_EQ(data::SafePrefs::GetInt("WardrobeHead", 77), c.storedAfter) << c.what;
    // All rows share one scene, so the old wardrobe has to be gone before the next Build() adds
    // another.
    client->scene().Destroy(&w->gameObject());
    Step();
  }
}

TEST_F(WardrobeTest, CyclersSkipWhatIsNotOwnedAndKeepTheSettings) {
  // With only 0 and 2 owned, +1 goes from 0 to 2, the next +1 wraps to 0, and -1 wraps back to 2.
  OwnHeads({0, 2});
  profile->nicknameColors[3].isPurchased = true;
  client->prefs().SetString("Prefix", "p");
  client->prefs().SetString("NickName", "nick");
  auto* w = Build();
  EXPECT_EQ(w->nickname->text, "[p]nick");

  w->ChangeHead(1);
  EXPECT_EQ(w->currentHead, 2);
  w->ChangeHead(1);
  EXPECT_EQ(w->currentHead, 0);
  w->ChangeHead(-1);
  EXPECT_EQ(w->currentHead, 2);
  EXPECT_EQ(data::SafePrefs::GetInt("WardrobeHead"), 2);

  w->ChangeColorNick(1);
  const engine::Color c = profile->nicknameColors[3].nickNameColor;
  EXPECT_EQ(w->currentColorNick, 3);
  EXPECT_EQ(w->nickname->color, c);
  EXPECT_EQ(w->imageBtnColor->color, c);
  EXPECT_EQ(profile->pickedNicknameColor, data::ColorText::ToRGB(c));
  EXPECT_EQ(data::SafePrefs::GetInt("WardrobeNick"), 3);
  // The plain setting the network name takes its colour from, already on disk.
  EXPECT_FALSE(client->prefs().dirty());
  // A second Settings on the same path reads the file itself, not the values the client holds in
  // memory.
  engine::Settings onDisk(client->prefs().path());
  EXPECT_EQ(onDisk.GetString("NicknameColor"), profile->pickedNicknameColor);
  // regex_match must cover the whole text: six upper-case hex digits with no leading '#'.
  EXPECT_TRUE(std::regex_match(onDisk.GetString("NicknameColor"), std::regex("[0-9A-F]{6}")));

  // Nothing owned: the index stays and nothing is stored.
  for (auto& h : profile->heads) h.isPurchased = false;
  w->ChangeHead(1);
  EXPECT_EQ(w->currentHead, 2);
  EXPECT_EQ(data::SafePrefs::GetInt("WardrobeHead"), 2);
}

// The brackets belong to the prefix and go with it: "nick", not "[]nick".
TEST_F(WardrobeTest, TheNameLabelWithoutAPrefixIsTheNicknameAlone) {
  client->prefs().SetString("NickName", "nick");
  EXPECT_EQ(Build()->nickname->text, "nick");
}

TEST_F(WardrobeTest, OnlyOwnedWeaponsAndSkinsArePicked) {
  // Clears the fixture's own purchases, so the one weapon bought below is the only one owned.
  for (auto& cat : weapons->WeaponsCategory)
    for (auto* w : cat.weapon) w->isPurchased = false;
  W(1, 2).isPurchased = true;
  W(1, 2).skins[0].isPurchased = true;
  auto* w = Build();
  EXPECT_EQ(w->imageWeaponPicked[0]->sprite, w->nullSprite);  // the picked weapon of melee is not owned

  // A category with nothing owned shows weapon 0 greyed with the buy group.
  EXPECT_EQ(w->type, 0);
  EXPECT_EQ(w->weapon, 0);
  EXPECT_EQ(w->weaponImage->color, engine::Color(0.5f, 0.5f, 0.5f, 1));
  EXPECT_TRUE(w->buyGO->activeSelf());
  EXPECT_FALSE(w->skinsGO->activeSelf());
  // Picking a weapon that is not owned must leave the category's stored index as it was.
  const int before = weapons->WeaponPickedIndices[0];
  w->PickWeapon();
  EXPECT_EQ(weapons->WeaponPickedIndices[0], before);

  // The argument is a step, not a category number: from type 0, +1 gives type 1.
  w->WeaponType(1);  // lands on the owned weapon
  EXPECT_EQ(w->weapon, 2);
  EXPECT_TRUE(w->skinsGO->activeSelf());
  EXPECT_EQ(w->weaponImage->color, engine::Color::White());
  // Skins all unowned but 0: browsing keeps skin 0.
  w->Skin(1);
  EXPECT_EQ(w->skin, 0);
  // Once the last skin is owned, a step of -1 from skin 0 wraps round to it.
  W(1, 2).skins.back().isPurchased = true;
  w->Skin(-1);
  const int last = int(W(1, 2).skins.size()) - 1;
  EXPECT_EQ(w->skin, last);
  w->PickWeapon();
  // One pick updates the category's weapon index, the weapon's skin index, the picked sprite and
  // the button image together.
  EXPECT_EQ(weapons->WeaponPickedIndices[1], 2);
  EXPECT_EQ(W(1, 2).WeaponSkinPickedIndices, last);
  EXPECT_EQ(weapons->WeaponPicked[1], W(1, 2).skins.back().skinSprite);
  EXPECT_EQ(w->pickWeapons[1]->sprite, W(1, 2).skins.back().skinSprite);
}

TEST_F(WardrobeTest, DamagedPicksAnEmptyCategoryAndAWeaponWithoutSkinsLeaveItemsBlank) {
  // 99 lies past the end, -1 before the start, and category 2 has no entry: three bad picks, hence
  // at least three log messages.
  weapons->WeaponPickedIndices = {99, -1};  // and shorter than the categories
  weapons->WeaponsCategory[2].weapon.clear();
  W(1, 0).skins.clear();
  auto* w = Build();
  for (size_t i = 0; i < weapons->WeaponsCategory.size(); ++i)
    EXPECT_EQ(w->imageWeaponPicked[i]->sprite, w->nullSprite) << i;
  EXPECT_GE(LogCount("нет выбранного оружия"), 3u);

  w->WeaponType(2);  // category 2, now empty
  EXPECT_EQ(w->type, 2);
  EXPECT_EQ(w->weaponImage->sprite, nullptr);
  EXPECT_FALSE(w->buyGO->activeSelf() || w->skinsGO->activeSelf());
  // In an empty category there is no weapon to index, so all three handlers have to cope without
  // one.
  w->Weapon(1);
  w->Skin(1);
  w->PickWeapon();
  EXPECT_GE(LogCount("нет оружия"), 1u);

  W(1, 0).isPurchased = true;
  w->WeaponType(-1);  // category 1, weapon 0 has no skins
  EXPECT_EQ(w->weapon, 0);
  EXPECT_EQ(w->skinImage->sprite, nullptr);
  w->PickWeapon();
  // Still two entries: the attempt in category 2, which had none, did not lengthen the list.
  EXPECT_EQ(weapons->WeaponPickedIndices.size(), 2u);
  EXPECT_GE(LogCount("нет скинов"), 1u);
}

TEST_F(WardrobeTest, CharacterColoursStayInMemoryAndBadTextsChangeNothing) {
  auto* w = Build();
  EXPECT_EQ(w->btnColorImage[1]->color, data::ColorText::ParseOr(profile->charColors[1], {}));
  w->PickPanelColor(1);
  EXPECT_EQ(w->TitleColorNameText->text, "Color 2");
  // Saturation 0 makes the colour grey, and the stored RGB text cannot keep a hue. Back at 100 the
  // hue counts as 0: 3366CC would become CCCCCC, then CC0000.
  w->OnSColorValueChanged(0);
  w->OnSColorValueChanged(100);
  EXPECT_EQ(profile->charColors[1].substr(2), "0000");  // the hue is lost: red
  EXPECT_EQ(w->Character->material->GetColor("_ColorB2"), w->btnColorImage[1]->color);

  // Neither picking the panel nor moving a slider may overwrite a text that does not parse; both
  // are expected to log it.
  profile->charColors[2] = "not a colour";
  w->PickPanelColor(2);
  w->OnHColorValueChanged(100);
  EXPECT_EQ(profile->charColors[2], "not a colour");
  EXPECT_GE(LogCount("не распознан"), 2u);

  // Only index 0 is left, so button 3 has no colour behind it.
  profile->charColors.resize(1);  // shorter than the buttons
  w->PickPanelColor(3);
  w->OnVColorValueChanged(10);
  EXPECT_GE(LogCount("нет цвета 3"), 1u);
}

TEST_F(WardrobeTest, LeavingSavesTheWeaponsThenOpensTheScene) {
  // The save is stored under the user's id, so sign-in comes before leaving.
  auto u = SignIn();
  auto* w = Build();
  w->WeaponType(0);
  w->PickWeapon();
  w->ExitAndSave("MainMenu");
  ASSERT_TRUE(StepUntil([&] { return LogCount("Данные оружия успешно сохранены при выходе.") == 1; }));
  Step(2);
  EXPECT_TRUE(Stored({"users", u.uid, "WeaponData", "WeaponPickedIndices"}).exists());
  // No wardrobe is left once the new scene is open, so w must not be used from here on.
  EXPECT_FALSE(client->scene().FindObjectOfType<progression::Wardrobe>());
}

TEST_F(WardrobeTest, LeavingAsAGuestStillOpensTheScene) {
  auto* w = Build();
  w->ExitAndSave("MainMenu");
  // With no sign-in the save fails, but the error must not keep the player on this screen.
  ASSERT_TRUE(StepUntil([&] { return LogCount("Ошибка при сохранении данных оружия при выходе.") == 1; }));
  Step(2);
  EXPECT_FALSE(client->scene().FindObjectOfType<progression::Wardrobe>());
}

}  // namespace
