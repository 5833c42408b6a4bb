/*
 * Ties the car data to the engine's field tables, finds the current client's car list and resets
 * it. The Fields functions bind string keys to members, and those marked Saved are the ones that
 * reach the cloud. A client must be current before instance() is called, since the list comes from
 * that client's asset store. The reset changes the shared car objects and their materials in
 * place, so all holders of those cars see it.
 */
#include "data/CarDataSO.h"

#include "data/ColorText.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace data {

void SkinTuning::Fields(engine::FieldTable<SkinTuning>& t) {
  t.field("skinSprite", &SkinTuning::skinSprite).field("isPurchased", &SkinTuning::isPurchased, engine::Saved);
}

void Tuning::Fields(engine::FieldTable<Tuning>& t) {
  t.field("tuningName", &Tuning::tuningName, engine::Saved).field("skins", &Tuning::skins, engine::Saved);
}

void ColorCar::Fields(engine::FieldTable<ColorCar>& t) {
  // Just the text form is saved, so code that changes the colour has to write both, as the reset
  // below does.
  t.field("color", &ColorCar::color).field("colorString", &ColorCar::colorString, engine::Saved);
}

void CarSO::Fields(engine::FieldTable<CarSO>& t) {
  t.field("carName", &CarSO::carName, engine::Saved)
      .field("carSprite", &CarSO::carSprite)
      .field("isPurchased", &CarSO::isPurchased, engine::Saved)
      .field("tunings", &CarSO::tunings, engine::Saved)
      .field("colorCar", &CarSO::colorCar, engine::Saved)
      .field("pickedTuningSprite", &CarSO::pickedTuningSprite)
      .field("pickedTuningSpriteIndices", &CarSO::pickedTuningSpriteIndices, engine::Saved)
      .field("materialCar", &CarSO::materialCar)
      .field("shootAtCar", &CarSO::shootAtCar)
      .field("collisionCar", &CarSO::collisionCar)
      .field("horn", &CarSO::horn)
      .field("closeDoor", &CarSO::closeDoor);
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
  // The "no car picked" value -1 also ends here and gives null.
  if (i < 0 || size_t(i) >= Cars.size()) return nullptr;
  return Cars[size_t(i)];
}

void CarDataSO::SetDefaultCarData() {
  for (CarSO* car : Cars) {
    if (!car) continue;
    car->isPurchased = false;
    for (auto& slot : car->tunings)
      for (auto& skin : slot.skins) skin.isPurchased = false;
    // The text, the colour and the material each hold the colour separately, so all three are set.
    // Slot 0 drives "_ColorB1"; a car without a material skips that part.
    for (size_t k = 0; k < car->colorCar.size(); ++k) {
      car->colorCar[k].colorString = ColorText::kDefault;
      car->colorCar[k].color = engine::Color::White();
      if (car->materialCar) car->materialCar->SetColor(ColorText::MaterialProperty(int(k)), engine::Color::White());
    }
    // Also fits the list to the slots: a car with four tunings ends up with four zeros, whatever
    // its length was before.
    car->pickedTuningSpriteIndices.assign(car->tunings.size(), 0);
  }
  pickedCar = -1;
}

void CarDataSO::Fields(engine::FieldTable<CarDataSO>& t) {
  t.field("Cars", &CarDataSO::Cars, engine::Saved).field("pickedCar", &CarDataSO::pickedCar, engine::Saved);
}

}  // namespace data
