#include "data/CarDataSO.h"

#include "data/ColorText.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace data {

void SkinTuning::Fields(engine::FieldTable<SkinTuning>& t) {
  t.field("skinSprite", &SkinTuning::skinSprite).field("isPurchased", &SkinTuning::isPurchased);
}
void SkinTuning::SavedFields(SaveTable<SkinTuning>& t) { t.field("isPurchased", &SkinTuning::isPurchased); }

void Tuning::Fields(engine::FieldTable<Tuning>& t) {
  t.field("tuningName", &Tuning::tuningName).field("skins", &Tuning::skins);
}
void Tuning::SavedFields(SaveTable<Tuning>& t) { t.field("tuningName", &Tuning::tuningName).field("skins", &Tuning::skins); }

void ColorCar::Fields(engine::FieldTable<ColorCar>& t) {
  t.field("color", &ColorCar::color).field("colorString", &ColorCar::colorString);
}
void ColorCar::SavedFields(SaveTable<ColorCar>& t) { t.field("colorString", &ColorCar::colorString); }

void CarSO::Fields(engine::FieldTable<CarSO>& t) {
  t.field("carName", &CarSO::carName)
      .field("carSprite", &CarSO::carSprite)
      .field("isPurchased", &CarSO::isPurchased)
      .field("tunings", &CarSO::tunings)
      .field("colorCar", &CarSO::colorCar)
      .field("pickedTuningSprite", &CarSO::pickedTuningSprite)
      .field("pickedTuningSpriteIndices", &CarSO::pickedTuningSpriteIndices)
      .field("materialCar", &CarSO::materialCar)
      .field("shootAtCar", &CarSO::shootAtCar)
      .field("collisionCar", &CarSO::collisionCar)
      .field("horn", &CarSO::horn)
      .field("closeDoor", &CarSO::closeDoor);
}

void CarSO::SavedFields(SaveTable<CarSO>& t) {
  t.field("carName", &CarSO::carName)
      .field("isPurchased", &CarSO::isPurchased)
      .field("tunings", &CarSO::tunings)
      .field("colorCar", &CarSO::colorCar)
      .field("pickedTuningSpriteIndices", &CarSO::pickedTuningSpriteIndices);
}

CarDataSO* CarDataSO::instance() {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) {
    engine::LogError("CarDataSO: no client is current");
    return nullptr;
  }
  return c->assets().Get<CarDataSO>(kAssetName);
}

CarSO* CarDataSO::GetCar(int i) const {
  if (i < 0 || size_t(i) >= Cars.size()) return nullptr;
  return Cars[size_t(i)];
}

void CarDataSO::SetDefaultCarData() {
  for (CarSO* car : Cars) {
    if (!car) continue;
    car->isPurchased = false;
    for (auto& slot : car->tunings)
      for (auto& skin : slot.skins) skin.isPurchased = false;
    for (size_t k = 0; k < car->colorCar.size(); ++k) {
      car->colorCar[k].colorString = ColorText::kDefault;
      car->colorCar[k].color = engine::Color::White();
      if (car->materialCar) car->materialCar->SetColor(ColorText::MaterialProperty(int(k)), engine::Color::White());
    }
    car->pickedTuningSpriteIndices.assign(car->tunings.size(), 0);
  }
  pickedCar = -1;
}

void CarDataSO::Fields(engine::FieldTable<CarDataSO>& t) {
  t.field("Cars", &CarDataSO::Cars).field("pickedCar", &CarDataSO::pickedCar);
}

void CarDataSO::SavedFields(SaveTable<CarDataSO>& t) {
  t.field("Cars", &CarDataSO::Cars).field("pickedCar", &CarDataSO::pickedCar);
}

}  // namespace data
