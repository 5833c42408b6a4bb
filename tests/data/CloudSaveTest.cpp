/*
 * Exercises data::CloudSave, which moves the player, car and weapon assets to and from the
 * account's nodes. The fixture tests start from a fresh account, put JSON in the store or change
 * an asset, run a routine to its end and check the callback's value, the asset, the node and the
 * log. One rule shapes their order: an asset is not saved until it has been loaded under the
 * current sign-in, so many tests load first even when there is nothing to load. Pixel saves add
 * the local raise to the stored count, and ammo saves can keep or lower a stored count but not
 * raise it.
 */
#include "CloudFixture.h"
#include "data/ColorText.h"

namespace {

using datatest::CloudFixture;
using engine::Json;
using Cb = data::CloudSave::Callback;

// Lists the member names in the order the document holds them. The lists compared below are not
// alphabetical, so the order is part of the check.
std::vector<std::string> Keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

class CloudSaveTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    user = SignUp();
  }
  std::optional<bool> LoadProfile() {
    return Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, root(), user, cb); });
  }
  std::optional<bool> LoadCars() {
    return Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*cars, root(), user, cb); });
  }
  std::optional<bool> LoadWeapons() {
    return Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*weapons, root(), user, cb); });
  }
  // The asset's type picks the SaveDataCour overload: player, cars or weapons.
  template <class A>
  std::optional<bool> Save(A& asset) {
    return Run([&](Cb cb) { return data::CloudSave::SaveDataCour(asset, root(), user, cb); });
  }
  std::optional<bool> SaveAmmo() {
    return Run([&](Cb cb) { return data::CloudSave::SaveAmmo(*weapons, root(), user, cb); });
  }
  // The tests spell the nodes "PlayerData" and "WeaponData" but "carData", with a small c.
  backend::Path Node(const char* n) { return {"users", user.uid, n}; }
  backend::User user;
};

TEST_F(CloudSaveTest, ProfileSavesItsShapeAndLoadsTheSavedFieldsBack) {
  EXPECT_EQ(LoadProfile(), false);  // a new account: no node yet
  profile->currentLevel = 3;
  profile->currentXP = 50;
  // This member is not among the saved keys listed below. After the load it is 300 again because
  // it is worked out from level 3.
  profile->xpToNextLevel = 300;
  profile->kills = 7;
  profile->deaths = 2;
  profile->availablePixels = 120;
  profile->pickedHeadIndex = 2;
  profile->pickedGraffitiIndex = 1;
  profile->nickName = "not read back";
  profile->graffiti[1].isPurchased = true;
  profile->claimedRewards = {"level_2", "level_3"};
  Json written = Json::parse(data::CloudSave::ToJson(*profile));
  EXPECT_EQ(Keys(written), (std::vector<std::string>{"pickedGraffitiIndex", "pickedHeadIndex", "nickName", "graffiti",
                                                     "currentLevel", "currentXP", "availablePixels", "kills", "deaths",
                                                     "claimedRewards", "name", "hideFlags"}));
  EXPECT_EQ(Keys(written["graffiti"][0]), (std::vector<std::string>{"nameGraffiti", "isPurchased"}));
  ASSERT_EQ(Save(*profile), true);
  EXPECT_TRUE(LogCount("Данные игрока успешно сохранены."));
  auto stored = Stored(Node("PlayerData"));
  EXPECT_EQ(stored.child("claimedRewards").value(), Json::parse(R"(["level_2","level_3"])"));
  EXPECT_EQ(stored.child("hideFlags").text(), "0");
  EXPECT_EQ(stored.child("name").text(), "PlayerData");

  profile->ResetData();
  // Cleared by hand as well, so that the 7 and 2 expected after the load can come from the store
  // alone.
  profile->kills = profile->deaths = 0;
  ASSERT_EQ(LoadProfile(), true);
  EXPECT_EQ(profile->currentLevel, 3);
  EXPECT_EQ(profile->currentXP, 50);
  EXPECT_EQ(profile->xpToNextLevel, 300);
  EXPECT_EQ(profile->kills, 7);
  EXPECT_EQ(profile->deaths, 2);
  EXPECT_EQ(profile->availablePixels, 120);
  EXPECT_EQ(profile->pickedHeadIndex, 2);
  EXPECT_EQ(profile->pickedGraffitiIndex, 1);
  EXPECT_TRUE(profile->graffiti[1].isPurchased);
  EXPECT_EQ(profile->claimedRewards, (std::vector<std::string>{"level_2", "level_3"}));
  // The save writes "nickName" with a small n, which the loader passes over; the test of gaps and
  // bad values shows that it does take "NickName".
  EXPECT_EQ(profile->nickName, "Player") << "the display name, not the stored member";
  EXPECT_TRUE(LogCount("Данные игрока успешно загружены. Уровень: 3, опыт: 50/300"));
}

TEST_F(CloudSaveTest, AnEmptyClaimListLeavesNoChildAndTheLoadEmptiesTheList) {
  // The result does not matter here: a load, even of a new account, is what permits the save
  // below.
  LoadProfile();
  profile->claimedRewards.clear();
  ASSERT_EQ(Save(*profile), true);
  EXPECT_FALSE(Stored(Node("PlayerData")).hasChild("claimedRewards"));
  // An entry the account does not hold. The loader has to read the absent child as an empty list,
  // or this entry would survive.
  profile->claimedRewards = {"stale"};
  ASSERT_EQ(LoadProfile(), true);
  EXPECT_TRUE(profile->claimedRewards.empty());
}

TEST_F(CloudSaveTest, ProfileLoaderFillsGapsAndRefusesBadValues) {
  // Mixes good values with a text in place of a number, absent deaths and graffiti, and a head
  // index that is out of range. The good 12 and 4 must survive, and each bad value falls back by
  // itself instead of failing the load.
  Put(Node("PlayerData"),
      R"({"currentLevel":12,"currentXP":"lots","kills":4,"pickedHeadIndex":99,"NickName":"Stored",)"
      R"("claimedRewards":["b","a"]})");
  // All owned beforehand, so that a false below can only come from the loader's reset; graffiti 0
  // stays owned.
  for (auto& g : profile->graffiti) g.isPurchased = true;
  ASSERT_EQ(LoadProfile(), true);
  EXPECT_EQ(profile->currentLevel, 12);
  EXPECT_EQ(profile->currentXP, 0);
  // Follows the level just loaded: level 12 gives 1000, where level 3 gives 300.
  EXPECT_EQ(profile->xpToNextLevel, 1000);
  EXPECT_EQ(profile->deaths, 0);
  EXPECT_EQ(profile->kills, 4);
  EXPECT_EQ(profile->pickedHeadIndex, 0);
  EXPECT_EQ(profile->nickName, "Stored");
  // The claims keep their stored order and are not sorted.
  EXPECT_EQ(profile->claimedRewards, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(LogCount("Граффити отсутствуют в данных. Сбрасываем значения."));
  EXPECT_TRUE(profile->graffiti[0].isPurchased);
  for (size_t k = 1; k < profile->graffiti.size(); ++k) EXPECT_FALSE(profile->graffiti[k].isPurchased);
  EXPECT_TRUE(LogCount("'currentXP'"));
  EXPECT_TRUE(LogCount("индекс головы 99"));
}

TEST_F(CloudSaveTest, MissingNodesGiveEachAssetItsDefaults) {
  profile->currentLevel = 5;
  // The loaders differ here: the profile reports false when its node is absent, while the cars and
  // weapons below report true. All three still set their defaults.
  EXPECT_EQ(LoadProfile(), false);
  EXPECT_EQ(profile->currentLevel, 1);
  EXPECT_TRUE(LogCount("Нет данных для загрузки. Устанавливаем значения по умолчанию."));

  // Starts from values that are not the defaults, so the checks show that the load really resets
  // them.
  for (auto* car : cars->Cars) car->isPurchased = true;
  cars->pickedCar = 2;
  EXPECT_EQ(LoadCars(), true);
  // -1 stands for no picked car, which fits a list in which no car is owned.
  EXPECT_EQ(cars->pickedCar, -1);
  for (auto* car : cars->Cars) EXPECT_FALSE(car->isPurchased);

  for (auto& cat : weapons->WeaponsCategory) {
    cat.storedAmmo = 55;
    for (auto* w : cat.weapon) w->isPurchased = true;
  }
  EXPECT_EQ(LoadWeapons(), true);
  for (size_t c = 0; c < weapons->WeaponsCategory.size(); ++c) {
    auto& cat = weapons->WeaponsCategory[c];
    EXPECT_EQ(cat.storedAmmo, 0);
    EXPECT_EQ(weapons->WeaponPickedIndices[c], 0);
    for (size_t w = 0; w < cat.weapon.size(); ++w) {
      // True for a single weapon in the whole asset, the first of category 0. Skin 0 is owned even
      // for weapons that are not.
      EXPECT_EQ(cat.weapon[w]->isPurchased, c == 0 && w == 0);
      EXPECT_EQ(cat.weapon[w]->WeaponSkinPickedIndices, 0);
      EXPECT_TRUE(cat.weapon[w]->skins[0].isPurchased);
    }
    // The sprite follows from the picked index: index 0 means weapon 0, shown with its skin 0.
    EXPECT_EQ(weapons->WeaponPicked[c], cat.weapon[0]->skins[0].skinSprite);
  }
}

TEST_F(CloudSaveTest, CarLoaderHandlesGrownListsStockPartsColoursAndBadPicks) {
  // The checks below index a second car, a second tuning slot and a third skin, so a smaller asset
  // has to stop the test here.
  ASSERT_GE(cars->Cars.size(), 2u);
  data::CarSO* first = cars->Cars[0];
  ASSERT_GE(first->tunings.size(), 2u);
  ASSERT_GE(first->tunings[0].skins.size(), 3u);
  ASSERT_GE(first->colorCar.size(), 1u);
  // One stored car (the list has grown since), its second tuning slot missing.
  Put(Node("carData"),
      R"({"Cars":[{"isPurchased":true,"tunings":[{"skins":[{"isPurchased":false},{"isPurchased":true}]}],)"
      R"("colorCar":[{"colorString":"FF0000"}],"pickedTuningSpriteIndices":[1,50]}],"pickedCar":0})");
  for (auto& t : first->tunings)
    for (auto& s : t.skins) s.isPurchased = true;
  ASSERT_EQ(LoadCars(), true);
  EXPECT_EQ(cars->pickedCar, 0);
  EXPECT_TRUE(first->isPurchased);
  EXPECT_TRUE(first->tunings[0].skins[0].isPurchased) << "a present slot always owns its stock part";
  EXPECT_TRUE(first->tunings[0].skins[1].isPurchased);
  // The stored list ends at skin 1, so skin 2 has no stored value and counts as not bought.
  EXPECT_FALSE(first->tunings[0].skins[2].isPurchased);
  // The stored car has no slot 1 at all, so the slot gets its default, the stock part alone.
  EXPECT_TRUE(first->tunings[1].skins[0].isPurchased);
  EXPECT_FALSE(first->tunings[1].skins[1].isPurchased);
  EXPECT_EQ(first->colorCar[0].colorString, "FF0000");
  EXPECT_EQ(first->colorCar[0].color, engine::Color::Red());
  ASSERT_TRUE(first->materialCar);
  // The loader also hands the colour to the material; a check of the asset's text alone would miss
  // a car left unpainted.
  EXPECT_EQ(first->materialCar->GetColor(data::ColorText::MaterialProperty(0)), engine::Color::Red());
  // From the stored [1,50]: 1 names a skin of slot 0 and is kept, while 50 is past the skins of
  // slot 1 and becomes 0.
  EXPECT_EQ(first->pickedTuningSpriteIndices[0], 1);
  EXPECT_EQ(first->pickedTuningSpriteIndices[1], 0) << "an index outside the slot's skins is not used";
  data::CarSO* added = cars->Cars[1];
  EXPECT_TRUE(LogCount("Новая машина обнаружена: " + added->carName + ". Устанавливаем дефолтные значения локально."));
  EXPECT_FALSE(added->isPurchased);
  for (auto& t : added->tunings)
    for (size_t m = 0; m < t.skins.size(); ++m) EXPECT_EQ(t.skins[m].isPurchased, m == 0);
  for (auto& c : added->colorCar) EXPECT_EQ(c.colorString, "FFFFFF");
  EXPECT_EQ(added->pickedTuningSpriteIndices, std::vector<int>(added->tunings.size(), 0));

  // Replaces the whole node. 99 is past the car list, so the pick becomes -1 and not 0, which
  // would name a real car.
  Put(Node("carData"), R"({"Cars":[{"isPurchased":true}],"pickedCar":99})");
  ASSERT_EQ(LoadCars(), true);
  EXPECT_EQ(cars->pickedCar, -1);
}

TEST_F(CloudSaveTest, WeaponLoaderAcceptsMalformedTextsWithWarnings) {
  ASSERT_GE(weapons->WeaponsCategory.size(), 2u);
  ASSERT_GE(weapons->WeaponsCategory[1].weapon.size(), 2u);
  // A number may be stored as a number or as text, so 25 and "1" are both accepted. "abc", "x",
  // "zz" and "maybe" are not, and fall back to 0 or false while the load still reports true.
  Put(Node("WeaponData"),
      R"({"WeaponPickedIndices":["1","x",99],)"
      R"("WeaponsCategory":[{"storedAmmo":"abc","weapon":[{"isPurchased":false,"skins":[{"isPurchased":false}]}]},)"
      R"({"storedAmmo":25,"weapon":[{"isPurchased":true,"WeaponSkinPickedIndices":"zz"},)"
      R"({"isPurchased":"maybe","WeaponSkinPickedIndices":42,"skins":[{"isPurchased":true},{"isPurchased":true}]}]}]})");
  ASSERT_EQ(LoadWeapons(), true);
  auto& c0 = weapons->WeaponsCategory[0];
  auto& c1 = weapons->WeaponsCategory[1];
  EXPECT_EQ(c0.storedAmmo, 0);
  EXPECT_TRUE(LogCount("Ошибка в формате данных 'storedAmmo' для категории 0."));
  EXPECT_TRUE(c0.weapon[0]->isPurchased) << "bare hands are always owned";
  EXPECT_FALSE(c0.weapon[0]->skins[0].isPurchased) << "skin 0 is not forced here";
  EXPECT_EQ(c1.storedAmmo, 25);
  EXPECT_TRUE(c1.weapon[0]->isPurchased);
  EXPECT_EQ(c1.weapon[0]->WeaponSkinPickedIndices, 0);
  EXPECT_TRUE(LogCount("Ошибка в формате данных 'WeaponSkinPickedIndices' для оружия 0 в категории 1."));
  // Differs from category 0 above: a stored skin list is taken as it is, even with skin 0 false,
  // while an absent list gives skin 0.
  EXPECT_TRUE(c1.weapon[0]->skins[0].isPurchased) << "no stored skins: skin 0 owned";
  EXPECT_FALSE(c1.weapon[1]->isPurchased);
  EXPECT_EQ(c1.weapon[1]->WeaponSkinPickedIndices, 0) << "42 names no skin";
  EXPECT_TRUE(c1.weapon[1]->skins[1].isPurchased);
  EXPECT_FALSE(c1.weapon[1]->skins[2].isPurchased);
  EXPECT_TRUE(LogCount("WeaponPickedIndex[0]: 1"));
  EXPECT_TRUE(LogCount("Ошибка при парсинге WeaponPickedIndex: x"));
  // Three picks are stored, but the loaded list has one entry for each category of the asset.
  ASSERT_EQ(weapons->WeaponPickedIndices.size(), weapons->WeaponsCategory.size());
  EXPECT_EQ(weapons->WeaponPickedIndices[0], 1);
  EXPECT_EQ(weapons->WeaponPickedIndices[1], 0);
  EXPECT_EQ(weapons->WeaponPickedIndices[2], 0) << "99 names no weapon";
  // The stored category 0 lists one weapon, so pick 1 is checked against the asset's weapons and
  // not against the stored ones.
  EXPECT_EQ(weapons->WeaponPicked[0], c0.weapon[1]->skins[0].skinSprite);
}

TEST_F(CloudSaveTest, AmmoSaveNeverLetsAStoredCountGrow) {
  auto& cats = weapons->WeaponsCategory;
  ASSERT_GE(cats.size(), 5u);
  // The account has no weapon node yet; that counts as loaded and permits the ammo save below.
  ASSERT_EQ(LoadWeapons(), true);
  Put(Node("WeaponData"),
      R"({"WeaponsCategory":[{"storedAmmo":30},{"storedAmmo":20},{},{"storedAmmo":"x"},{"storedAmmo":5}]})");
  // Against the stored counts, 20 of 30 means ammo was spent and is kept. 30 against 20 has grown
  // and becomes 0, not 20. The absent count and the "x" give 0 as well, and an equal 5 stays 5.
  std::vector<int> local = {20, 30, 10, 10, 5};
  for (size_t i = 0; i < 5; ++i) cats[i].storedAmmo = local[i];
  ASSERT_EQ(SaveAmmo(), true);
  std::vector<int> expected = {20, 0, 0, 0, 5};
  auto stored = Stored({"users", user.uid, "WeaponData", "WeaponsCategory"});
  // Categories past the first five have no stored count and are expected at 0 too. The result must
  // reach both the asset and the node.
  for (size_t i = 0; i < cats.size(); ++i) {
    int want = i < 5 ? expected[i] : 0;
    EXPECT_EQ(cats[i].storedAmmo, want) << i;
    EXPECT_EQ(stored.child(std::to_string(i)).child("storedAmmo").text(), std::to_string(want)) << i;
  }
  EXPECT_TRUE(LogCount("Обнаружено увеличение патронов в категории 1. Обнуляем патроны."));
  EXPECT_TRUE(LogCount("Не удалось получить данные о патронах для категории 2. Устанавливаем в 0."));
  EXPECT_TRUE(LogCount("Не удалось получить данные о патронах для категории 3. Устанавливаем в 0."));
}

TEST_F(CloudSaveTest, AWholeSaveWritesOnlyWhatWasLoadedForThisSignIn) {
  // Never loaded: refused, nothing written.
  EXPECT_EQ(Save(*profile), false);
  EXPECT_EQ(Save(*cars), false);
  EXPECT_EQ(Save(*weapons), false);
  EXPECT_EQ(SaveAmmo(), false);
  EXPECT_FALSE(Stored(Node("PlayerData")).exists());

  // The account has data; a load that fails leaves local defaults, which must not replace it.
  Put(Node("PlayerData"), R"({"currentLevel":9,"kills":40})");
  // The JSON text serves as a snapshot, so one comparison covers all the saved members.
  auto before = data::CloudSave::ToJson(*profile);
  // A default-made reference does not lead to the test's database, so the request fails although
  // the user is valid.
  auto failed = Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, backend::DatabaseReference(), user, cb); });
  EXPECT_EQ(failed, false);
  EXPECT_TRUE(LogCount("Ошибка при загрузке данных: "));
  EXPECT_EQ(data::CloudSave::ToJson(*profile), before) << "a failed load changes nothing";
  EXPECT_EQ(Save(*profile), false);
  EXPECT_EQ(Stored(Node("PlayerData")).child("currentLevel").text(), "9");

  ASSERT_EQ(LoadProfile(), true);
  profile->currentXP = 5;
  EXPECT_EQ(Save(*profile), true);
  // The 40 came in with the load, so the whole save writes it back and not a local default.
  EXPECT_EQ(Stored(Node("PlayerData")).child("kills").text(), "40");

  // A new sign-in needs a new load.
  session->auth().signOut();
  // The account is the same and the asset was loaded before, but the permission to save belonged
  // to the earlier sign-in.
  auto again = session->auth().signIn("player@example.com", "secret-pass");
  ASSERT_TRUE(Await(again));
  EXPECT_EQ(Save(*profile), false);
  // A new account's absent nodes count as loaded.
  EXPECT_EQ(LoadCars(), true);
  EXPECT_EQ(Save(*cars), true);
}

TEST_F(CloudSaveTest, AFailedRequestCallsBackFalseAndLeavesTheAssetUnchanged) {
  Put(Node("carData"), R"({"Cars":[{"isPurchased":true}],"pickedCar":0})");
  // Only the uid in the path changes. The session is still the test account's, so the server
  // answers with an error, which must not be taken for an absent node: that would reset the cars.
  auto stranger = user;
  stranger.uid = "someoneElsesAccount";
  auto before = data::CloudSave::ToJson(*cars);
  auto r = Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*cars, root(), stranger, cb); });
  EXPECT_EQ(r, false);
  EXPECT_TRUE(LogCount("Ошибка при загрузке данных машин: Permission denied"));
  EXPECT_EQ(data::CloudSave::ToJson(*cars), before);
}

TEST_F(CloudSaveTest, EveryRoutineWithoutAUserCallsBackFalseInTheSameFrame) {
  std::vector<std::function<engine::Routine(Cb)>> routines = {
      [&](Cb cb) { return data::CloudSave::SaveDataCour(*profile, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::SaveDataCour(*cars, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::SaveDataCour(*weapons, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::LoadDataCour(*cars, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::LoadDataCour(*weapons, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::SaveAvailablePixelsCour(*profile, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::SaveAmmo(*weapons, root(), std::nullopt, cb); },
      [&](Cb cb) { return data::CloudSave::TestSave(*profile, root(), std::nullopt, cb); },
  };
  for (size_t i = 0; i < routines.size(); ++i) {
    std::optional<bool> got;
    // No frame is stepped, so the routine has to call back inside StartRoutine. `got` lives for
    // one turn of the loop, and a later call would write to a dead variable.
    host->StartRoutine(routines[i]([&](bool ok) { got = ok; }));
    EXPECT_EQ(got, false) << i;
  }
  EXPECT_EQ(LogCount("Пользователь не авторизован. Сохранение данных невозможно."), 4u);
  EXPECT_EQ(LogCount("Пользователь не авторизован. Сохранение доступных пикселей невозможно."), 1u);
  // A null callback is skipped.
  host->StartRoutine(data::CloudSave::LoadDataCour(*profile, root(), std::nullopt, nullptr));
}

TEST_F(CloudSaveTest, PixelSaveAndTestSaveWriteTheirOneChild) {
  ASSERT_EQ(LoadProfile(), false);  // a new account: no node yet, defaults count as loaded
  profile->availablePixels = 321;
  EXPECT_EQ(Run([&](Cb cb) { return data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, cb); }), true);
  EXPECT_EQ(Stored({"users", user.uid, "PlayerData", "availablePixels"}).text(), "321");
  EXPECT_TRUE(LogCount("Доступные пиксели (321) успешно сохранены."));
  EXPECT_EQ(Run([&](Cb cb) { return data::CloudSave::TestSave(*profile, root(), user, cb); }), true);
  // TestSave writes beside the profile node, not inside it.
  EXPECT_EQ(Stored({"users", user.uid, "Test"}).text(), "test");
}

TEST(CloudSaveParseTest, NumbersAndBools) {
  EXPECT_EQ(data::CloudSave::ParseInt("42"), 42);
  EXPECT_EQ(data::CloudSave::ParseInt("-7"), -7);
  EXPECT_EQ(data::CloudSave::ParseInt(" 3 "), 3);
  EXPECT_FALSE(data::CloudSave::ParseInt("4.5"));
  EXPECT_FALSE(data::CloudSave::ParseInt(""));
  // Too large for an int and refused, not cut down to INT_MAX. SafeAdd below does the opposite and
  // stops at the limits: INT_MAX - 1 plus 5 gives INT_MAX.
  EXPECT_FALSE(data::CloudSave::ParseInt("99999999999"));
  EXPECT_EQ(data::CloudSave::ParseBool("True"), true);
  // Compared with false and not passed to EXPECT_FALSE, since an optional that holds false still
  // tests as true. The empty optional on the next line means the text was refused.
  EXPECT_EQ(data::CloudSave::ParseBool("false"), false);
  EXPECT_FALSE(data::CloudSave::ParseBool("1"));
  EXPECT_EQ(data::CloudSave::SafeAdd(INT_MAX - 1, 5), INT_MAX);
  EXPECT_EQ(data::CloudSave::SafeAdd(INT_MIN + 1, -5), INT_MIN);
}

TEST_F(CloudSaveTest, APixelSaveAfterAFailedProfileLoadLeavesTheStoredAllowance) {
  Put(Node("PlayerData"), R"({"availablePixels":400})");
  auto failed = Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, backend::DatabaseReference(), user, cb); });
  ASSERT_EQ(failed, false);
  profile->availablePixels += 50;  // a level reward, raised before the save
  // Without a loaded count there is nothing to measure the raise against, so the save is refused
  // and the stored 400 stays.
  EXPECT_EQ(Run([&](Cb cb) { return data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, cb); }), false);
  EXPECT_EQ(Stored(Node("PlayerData")).child("availablePixels").text(), "400");
  // Loaded, the raise is added to what is stored.
  ASSERT_EQ(LoadProfile(), true);
  // The load has set the local count back to 400, so the raise refused above is gone. The next 50
  // make it 450 locally, but the save adds the raise to the stored 410, and the resulting 460
  // replaces the local count as well.
  Put({"users", user.uid, "PlayerData", "availablePixels"}, "410");  // another device meanwhile
  profile->availablePixels += 50;
  EXPECT_EQ(Run([&](Cb cb) { return data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, cb); }), true);
  EXPECT_EQ(Stored(Node("PlayerData")).child("availablePixels").text(), "460");
  EXPECT_EQ(profile->availablePixels, 460);
}

TEST_F(CloudSaveTest, TextsThatAreNotUtf8NeverThrowOutOfASave) {
  ASSERT_EQ(LoadProfile(), false);
  ASSERT_EQ(LoadCars(), true);
  ASSERT_EQ(LoadWeapons(), true);
  // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot finish it, and 0xFF does
  // not occur in UTF-8.
  const std::string broken = "Nick\xC3\x28\xFF";
  profile->nickName = broken;
  ASSERT_FALSE(cars->Cars.empty());
  cars->Cars[0]->colorCar.at(0).colorString = broken;
  ASSERT_FALSE(weapons->WeaponsCategory.empty());
  weapons->WeaponsCategory[0].weaponCategory = broken;
  std::optional<bool> p, c, w;
  EXPECT_NO_THROW(p = Save(*profile));
  EXPECT_NO_THROW(c = Save(*cars));
  EXPECT_NO_THROW(w = Save(*weapons));
  EXPECT_EQ(p, true);
  EXPECT_EQ(c, true);
  EXPECT_EQ(w, true);
  // Each bad byte is replaced by U+FFFD, whose bytes are EF BF BD, and the "(" between them stays.
  EXPECT_EQ(Stored(Node("PlayerData")).child("nickName").text(), "Nick\xEF\xBF\xBD(\xEF\xBF\xBD");
}

}  // namespace

TEST_F(CloudSaveTest, TwoPixelSavesStartedTogetherAddEachRaiseOnce) {
  Put(Node("PlayerData"), R"({"availablePixels":400})");
  ASSERT_EQ(LoadProfile(), true);
  // Two level rewards claimed in quick succession: each raises, then saves.
  std::optional<bool> first, second;
  profile->availablePixels += 50;
  engine::RoutineHandle a = host->StartRoutine(
      data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, [&](bool ok) { first = ok; }));
  // The local count is 500 by now, 100 above the loaded 400. If both saves measured their raise
  // from the load, the first 50 would count twice: 400 + 50 + 100 = 550.
  profile->availablePixels += 50;
  engine::RoutineHandle b = host->StartRoutine(
      data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, [&](bool ok) { second = ok; }));
  // A raise made while the saves are out is kept locally for the next save.
  profile->availablePixels += 7;
  // Both callbacks write to local variables by reference, so the test waits for both routines
  // before it goes on.
  StepUntil([&] { return !a.running() && !b.running(); });
  EXPECT_EQ(first, true);
  EXPECT_EQ(second, true);
  // 400 + 50 + 50 + 7 = 507: the 7 raised after both saves had started is expected in the store
  // once they end, without a third save.
  EXPECT_EQ(Stored(Node("PlayerData")).child("availablePixels").text(), "507");
  EXPECT_EQ(profile->availablePixels, 507);
}
