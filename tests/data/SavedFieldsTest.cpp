/*
 * Pins down the JSON that data::ToSavedJson writes for the profile, the cars and the weapons. Each
 * test fills an object by hand, including fields that must not be saved, then compares the keys at
 * each level with the exact list expected, order included. Renaming, adding or moving a saved
 * field therefore fails here first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/SaveTable.h"
#include "data/WeaponDataSO.h"

namespace {

// Lists the keys in the order the JSON object iterates them. The expected lists are not
// alphabetical, so the tests rely on engine::Json keeping the order of insertion.
std::vector<std::string> Keys(const engine::Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(SavedFieldsTest, ProfileWritesOnlySavedFieldsInOrder) {
  data::PlayerData p;
  p.name = "PlayerData";
  p.nickName = "Rider";
  p.graffiti.resize(2);
  p.graffiti[0].nameGraffiti = "MyGraffiti";
  p.graffiti[0].isPurchased = true;
  // Filled so that its absence from the output means heads are skipped, not merely empty.
  p.heads.resize(3);
  p.claimedRewards = {"level_2"};
  engine::Json j = data::ToSavedJson(p);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"pickedGraffitiIndex", "pickedHeadIndex", "nickName", "graffiti",
                                               "currentLevel", "currentXP", "availablePixels", "kills", "deaths",
                                               "claimedRewards", "name", "hideFlags"}));
  // The full text also fixes the values: the second graffiti, left untouched, is written with its
  // defaults instead of being dropped.
  EXPECT_EQ(j.dump(),
            R"({"pickedGraffitiIndex":0,"pickedHeadIndex":0,"nickName":"Rider","graffiti":[{"nameGraffiti":"MyGraffiti",)"
            R"("isPurchased":true},{"nameGraffiti":"","isPurchased":false}],"currentLevel":1,"currentXP":0,)"
            R"("availablePixels":0,"kills":0,"deaths":0,"claimedRewards":["level_2"],"name":"PlayerData","hideFlags":0})");
}

TEST(SavedFieldsTest, CarsNestTheirAssets) {
  data::CarSO car;
  car.name = "Car_Sedan";
  car.carName = "Sedan";
  car.tunings.resize(1);
  car.tunings[0].tuningName = "Wheels";
  car.tunings[0].skins.resize(2);
  car.colorCar.resize(1);
  car.pickedTuningSpriteIndices = {1};
  data::CarDataSO cars;
  cars.name = "CarData";
  // The list holds a pointer, and saving follows it: the car is written out in full inside "Cars",
  // so it must be alive during the call.
  cars.Cars = {&car};
  engine::Json j = data::ToSavedJson(cars);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"Cars", "pickedCar", "name", "hideFlags"}));
  EXPECT_EQ(Keys(j["Cars"][0]), (std::vector<std::string>{"carName", "isPurchased", "tunings", "colorCar",
                                                          "pickedTuningSpriteIndices", "name", "hideFlags"}));
  EXPECT_EQ(Keys(j["Cars"][0]["tunings"][0]), (std::vector<std::string>{"tuningName", "skins"}));
  // A skin saves only its purchase flag and no name, so its position in the list is what ties it
  // to the right skin.
  EXPECT_EQ(Keys(j["Cars"][0]["tunings"][0]["skins"][0]), (std::vector<std::string>{"isPurchased"}));
  EXPECT_EQ(Keys(j["Cars"][0]["colorCar"][0]), (std::vector<std::string>{"colorString"}));
  // The colour is saved only as its text, which is white for a colour that was never set.
  EXPECT_EQ(j["Cars"][0]["colorCar"][0]["colorString"], "FFFFFF");
  EXPECT_EQ(j["pickedCar"], -1);
}

TEST(SavedFieldsTest, WeaponsNestTheirAssets) {
  data::WeaponSO w;
  w.name = "Weapon_Hands";
  w.weaponName = "0 Hands";  // not saved
  w.skins.resize(2);
  data::WeaponDataSO weapons;
  weapons.name = "WeaponData";
  weapons.WeaponsCategory.resize(1);
  weapons.WeaponsCategory[0].weaponCategory = "Melee";
  weapons.WeaponsCategory[0].weapon = {&w};
  weapons.WeaponsCategory[0].storedAmmo = 7;
  weapons.WeaponsCategory[0].burningAmmo = 3;  // not saved
  // The picked sprites are not saved, only these indices, as the expected keys below show.
  weapons.WeaponPickedIndices = {0};
  engine::Json j = data::ToSavedJson(weapons);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"WeaponsCategory", "WeaponPickedIndices", "name", "hideFlags"}));
  EXPECT_EQ(Keys(j["WeaponsCategory"][0]), (std::vector<std::string>{"weaponCategory", "weapon", "storedAmmo"}));
  EXPECT_EQ(Keys(j["WeaponsCategory"][0]["weapon"][0]),
            (std::vector<std::string>{"skins", "WeaponSkinPickedIndices", "isPurchased", "name", "hideFlags"}));
  EXPECT_EQ(j["WeaponsCategory"][0]["storedAmmo"], 7);
  // A weapon is saved under its asset name; weaponName is left out of the keys above.
  EXPECT_EQ(j["WeaponsCategory"][0]["weapon"][0]["name"], "Weapon_Hands");
}

}  // namespace
