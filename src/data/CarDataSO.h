#pragma once
#include <string>
#include <vector>

#include "data/SaveTable.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Color.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"

namespace data {

// Rows of a car. `Fields` lists what content may set; the fields marked Saved
// reach the cloud (see SaveTable.h).

struct SkinTuning {
  engine::SpritePtr skinSprite;  // not saved
  bool isPurchased = false;      // saved

  static void Fields(engine::FieldTable<SkinTuning>& t);
};

// One tuning slot (wheels, spoiler, ...); skin 0 is the stock part.
struct Tuning {
  std::string tuningName;         // saved, never read back
  std::vector<SkinTuning> skins;  // saved

  static void Fields(engine::FieldTable<Tuning>& t);
};

// Colour slot k drives the material property "_ColorB" + (k + 1).
struct ColorCar {
  engine::Color color = engine::Color::White();  // not saved
  std::string colorString = "FFFFFF";            // saved, colour text

  static void Fields(engine::FieldTable<ColorCar>& t);
};

// One car, a data asset of its own referenced by name from CarDataSO.
// Saved, in this order: carName, isPurchased, tunings, colorCar,
// pickedTuningSpriteIndices (then "name" and "hideFlags").
class CarSO : public engine::DataAsset {
 public:
  std::string carName;                                 // loot cases find cars by it
  engine::SpritePtr carSprite;                         // menu picture
  bool isPurchased = false;
  std::vector<Tuning> tunings;
  std::vector<ColorCar> colorCar;
  std::vector<engine::SpritePtr> pickedTuningSprite;   // per slot, the picked skin's sprite
  std::vector<int> pickedTuningSpriteIndices;          // per slot, the picked skin
  engine::MaterialPtr materialCar;
  engine::AudioClipPtr shootAtCar;
  std::vector<engine::AudioClipPtr> collisionCar;
  engine::AudioClipPtr horn;
  engine::AudioClipPtr closeDoor;

  static void Fields(engine::FieldTable<CarSO>& t);
};

// Every car in a fixed order: the index is the car's number in the garage and
// in the match's list of car templates.
// Saved, in this order: Cars, pickedCar (then "name" and "hideFlags").
class CarDataSO : public engine::DataAsset {
 public:
  static constexpr const char* kAssetName = "CarData";

  std::vector<CarSO*> Cars;  // owned by the client's asset store
  int pickedCar = -1;        // -1: none

  // This client's car data (null, with a logged error, when the content lacks it).
  static CarDataSO* instance();

  // Null when i is not a car of the list.
  CarSO* GetCar(int i) const;
  // Nothing owned, not even a stock part; white colours; zero picks; no car picked.
  void SetDefaultCarData();

  static void Fields(engine::FieldTable<CarDataSO>& t);

 private:
  // Name of the asset's database node.
  static constexpr const char* DATABASE_PATH = "carData";
};

}  // namespace data
