/*
 * Runs the garage screen: browsing cars, trying and mounting tuning parts, recolouring and saving.
 * SwapCar moves the shown index and redraws the widgets; for an owned car it ends by opening slot
 * 0 through DetailTuning, which lets ChangeDetail show the part. Browsing parts changes only
 * widgets and the current indices, while PickDetail, PickCar and the colour sliders write into the
 * car asset. Picks and Exit queue a save of the whole asset; slider edits wait in memory for the
 * next one. The current car, slot, part and colour are plain indices shared by these methods, so
 * each is checked against the shown car.
 */
#include "progression/Garage.h"

#include <cmath>
#include <string>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/ColorText.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "progression/CustomisationSave.h"
#include "progression/HsvSliders.h"

namespace progression {

namespace {

// Holds addresses of the screen's own fields, so the bundle is built anew for each use and must
// not outlive the Garage.
HsvSliders SlidersOf(Garage& g) {
  return {&g.HColor, &g.SColor, &g.VColor, &g.HcolorText, &g.ScolorText, &g.VcolorText, &g.Ssprite, &g.Vsprite};
}

}  // namespace

void Garage::Fields(engine::FieldTable<Garage>& t) {
  t.field("CentralCar", &Garage::CentralCar)
      .field("CentralCarTuning", &Garage::CentralCarTuning)
      .field("PrevCar", &Garage::PrevCar)
      .field("NextCar", &Garage::NextCar)
      .field("numberCar", &Garage::numberCar)
      .field("numberCarColor", &Garage::numberCarColor)
      .field("tuningBtnsImage", &Garage::tuningBtnsImage)
      .field("tuningBtnsStockImage", &Garage::tuningBtnsStockImage)
      .field("colorBtnsImage", &Garage::colorBtnsImage)
      .field("ColorPanel", &Garage::ColorPanel)
      .field("TuningPanel", &Garage::TuningPanel)
      .field("HColor", &Garage::HColor)
      .field("SColor", &Garage::SColor)
      .field("VColor", &Garage::VColor)
      .field("Hsprite", &Garage::Hsprite)
      .field("Ssprite", &Garage::Ssprite)
      .field("Vsprite", &Garage::Vsprite)
      .field("ColorNameText", &Garage::ColorNameText)
      .field("HcolorText", &Garage::HcolorText)
      .field("ScolorText", &Garage::ScolorText)
      .field("VcolorText", &Garage::VcolorText)
      .field("numberDetail", &Garage::numberDetail)
      .field("centralDetailImage", &Garage::centralDetailImage)
      .field("carDataSO", &Garage::carDataSO)
      .field("buyCarBtn", &Garage::buyCarBtn)
      .field("DetailPanel", &Garage::DetailPanel)
      .field("buyDetailBtn", &Garage::buyDetailBtn)
      .field("pickDetailBtn", &Garage::pickDetailBtn)
      .field("centralTypeTuningText", &Garage::centralTypeTuningText)
      .field("numberTuning", &Garage::numberTuning)
      .field("TextNoneCentralImage", &Garage::TextNoneCentralImage)
      .field("background", &Garage::background)
      .field("isPickedCarBtn", &Garage::isPickedCarBtn)
      .field("isPickedCarImage", &Garage::isPickedCarImage)
      .field("isPickedCarText", &Garage::isPickedCarText)
      .field("mainCar", &Garage::mainCar)
      .field("rotationSpeedCar", &Garage::rotationSpeedCar)
      .method("SwapCar", &Garage::SwapCar)
      .method("DetailTuning", &Garage::DetailTuning)
      .method("ChangeDetail", &Garage::ChangeDetail)
      .method("ColorPick", &Garage::ColorPick)
      .method("OnHColorValueChanged", &Garage::OnHColorValueChanged)
      .method("OnSColorValueChanged", &Garage::OnSColorValueChanged)
      .method("OnVColorValueChanged", &Garage::OnVColorValueChanged)
      .method("PickDetail", &Garage::PickDetail)
      .method("PickCar", &Garage::PickCar)
      .method("Exit", &Garage::Exit);
}

void Garage::Start() {
  // An asset that is already assigned wins; the shared instance only fills the gap.
  if (!carDataSO) carDataSO = data::CarDataSO::instance();
  // A step of 0 draws the car numberCar already points to.
  SwapCar(0);
}

void Garage::Update() {
  auto* car = mainCar.get();
  if (!car) return;
  auto& tr = car->transform();
  float z = tr.localEulerAngles().z;
  // Scaling by frame time keeps the turning speed independent of the frame rate. Only z carries
  // over; x and y are set to 0 each frame.
  tr.SetLocalEulerAngles({0, 0, z + rotationSpeedCar * scene().deltaTime()});
}

// Null when there is no asset, the index is out of range or the entry itself is null, so callers
// must test the result before touching the car.
data::CarSO* Garage::ShownCar() const {
  if (!carDataSO || numberCar < 0 || size_t(numberCar) >= carDataSO->Cars.size()) return nullptr;
  return carDataSO->Cars[size_t(numberCar)];
}

// The pointer leads into the car's own skins vector and is good only until that vector changes. A
// negative or too large slot or skin gives null, which callers treat as an empty slot.
const data::SkinTuning* Garage::SkinAt(const data::CarSO& car, int slot, int skin) {
  if (slot < 0 || size_t(slot) >= car.tunings.size()) return nullptr;
  const auto& skins = car.tunings[size_t(slot)].skins;
  if (skin < 0 || size_t(skin) >= skins.size()) return nullptr;
  return &skins[size_t(skin)];
}

void Garage::SwapCar(int number) {
  // Every swap reverses the spin, a blank one included.
  rotationSpeedCar = -rotationSpeedCar;
  const int count = carDataSO ? int(carDataSO->Cars.size()) : 0;
  if (count == 0) {
    engine::LogWarning("Garage: в данных нет машин, показывать нечего.");
    return;
  }
  numberCar += number;
  // Leaving either end lands on the opposite one, with no remainder taken: of 5 cars, 4 + 1 gives
  // 0 and 0 - 1 gives 4, but 4 + 3 also gives 0.
  if (numberCar >= count) numberCar = 0;
  else if (numberCar < 0) numberCar = count - 1;

  auto showCar = [&](engine::Image* img, int index) {
    if (!img) return;
    data::CarSO* c = carDataSO->Cars[size_t(index)];
    img->sprite = c ? c->carSprite : nullptr;
    img->material = c ? c->materialCar : nullptr;
  };
  data::CarSO* car = carDataSO->Cars[size_t(numberCar)];
  showCar(CentralCar.get(), numberCar);
  // The neighbours wrap like the index does; with a single car both show that same car.
  showCar(PrevCar.get(), numberCar == 0 ? count - 1 : numberCar - 1);
  showCar(NextCar.get(), numberCar == count - 1 ? 0 : numberCar + 1);
  // numberCar has moved by now, so the next swap can step past the empty entry.
  if (!car) {
    engine::LogWarning("Garage: машина {0} отсутствует в данных.", numberCar);
    return;
  }

  // The picked indices decide and the sprites are derived from them again on every swap. The
  // overlays and slot buttons below read these sprites, so this must come first. The resize only
  // grows the list.
  auto& indices = car->pickedTuningSpriteIndices;
  if (car->pickedTuningSprite.size() < indices.size()) car->pickedTuningSprite.resize(indices.size());
  for (size_t l = 0; l < indices.size(); ++l) {
    const data::SkinTuning* skin = SkinAt(*car, int(l), indices[l]);
    if (!skin)
      engine::LogWarning("Garage: у машины {0} в слоте {1} нет детали {2}; слот пуст.", car->carName, l, indices[l]);
    car->pickedTuningSprite[l] = skin ? skin->skinSprite : nullptr;
  }
  for (size_t l = 0; l < CentralCarTuning.size(); ++l) {
    if (auto* overlay = CentralCarTuning[l].get()) {
      overlay->material = car->materialCar;
      // An overlay beyond this car's slots is cleared, or it would keep the part of the car shown
      // before.
      overlay->sprite = l < car->pickedTuningSprite.size() ? car->pickedTuningSprite[l] : nullptr;
    }
  }

  ShowObject(buyCarBtn, !car->isPurchased);
  ShowObject(DetailPanel, car->isPurchased);
  ShowObject(isPickedCarBtn, car->isPurchased);
  // pickedCar is a position in Cars, not an id, so reordering that list would move the mark to
  // another car.
  ShowObject(isPickedCarImage, numberCar == carDataSO->pickedCar);
  ShowObject(isPickedCarText, numberCar != carDataSO->pickedCar);

  // For a car not owned the slot and part indices keep their earlier values, so PickDetail has to
  // test ownership itself.
  if (car->isPurchased) {
    // Browsing calls this constantly, so the flag limits the layout warning to one per Garage
    // object.
    if (!warnedLayout_ && (tuningBtnsImage.size() > car->tunings.size() || colorBtnsImage.size() > car->colorCar.size())) {
      engine::LogWarning("Garage: у машины {0} слотов {1} и цветов {2} меньше, чем кнопок; лишние кнопки пусты.",
                         car->carName, car->tunings.size(), car->colorCar.size());
      warnedLayout_ = true;
    }
    for (size_t l = 0; l < tuningBtnsImage.size(); ++l) {
      auto* btn = tuningBtnsImage[l].get();
      const engine::SpritePtr picked = l < car->pickedTuningSprite.size() ? car->pickedTuningSprite[l] : nullptr;
      const data::SkinTuning* stock = SkinAt(*car, int(l), 0);
      if (btn) {
        btn->sprite = picked;
        btn->material = car->materialCar;
      }
      if (auto* marker = WidgetAt(tuningBtnsStockImage, l))
        marker->SetActive(picked && stock && picked == stock->skinSprite);
    }
    // Buttons beyond the car's colours turn white instead of keeping a colour from the previous
    // car.
    for (size_t k = 0; k < colorBtnsImage.size(); ++k)
      if (auto* btn = colorBtnsImage[k].get()) btn->color = k < car->colorCar.size() ? car->colorCar[k].color : engine::Color::White();
    // Must follow the loop above, because the tint is read from the first colour button.
    TintBackground();
    for (auto& img : centralDetailImage)
      if (auto* p = img.get()) p->material = car->materialCar;
    InitColorCarMaterial();
    // Moves the slot and part indices onto this car; left alone, they would still describe the car
    // shown before.
    DetailTuning(0);
  }
}

void Garage::InitColorCarMaterial() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  // Goes over the car's colours and not the buttons, so a colour without a button still reaches
  // the material.
  for (size_t k = 0; k < car->colorCar.size(); ++k) {
    const std::string prop = data::ColorText::MaterialProperty(int(k));
    if (auto* img = CentralCar.get(); img && img->material) img->material->SetColor(prop, car->colorCar[k].color);
    if (car->materialCar) car->materialCar->SetColor(prop, car->colorCar[k].color);
  }
}

// Opens one slot at the part mounted there, so browsing starts from the current choice.
void Garage::DetailTuning(int number) {
  data::CarSO* car = ShownCar();
  if (!car) return;
  // The slot needs both a parts list and a picked index, and the two vectors may differ in length.
  if (number < 0 || size_t(number) >= car->tunings.size() || size_t(number) >= car->pickedTuningSpriteIndices.size()) {
    engine::LogWarning("Garage: у машины {0} нет слота тюнинга {1}.", car->carName, number);
    return;
  }
  // The fixed names come first; a slot beyond them falls back to the name stored with the car.
  SetTextOf(centralTypeTuningText, size_t(number) < kSlotNames.size() ? kSlotNames[size_t(number)]
                                                                    : car->tunings[size_t(number)].tuningName);
  numberTuning = number;
  numberDetail = car->pickedTuningSpriteIndices[size_t(number)];
  // The fallback changes only what is shown; the asset keeps its stored index until a part is
  // picked.
  if (!SkinAt(*car, number, numberDetail)) numberDetail = 0;  // reported by SwapCar
  if (auto* preview = WidgetAt(centralDetailImage, size_t(number)))
    preview->sprite = size_t(number) < car->pickedTuningSprite.size() ? car->pickedTuningSprite[size_t(number)] : nullptr;
  ShowObject(ColorPanel, false);
  ShowObject(TuningPanel, true);
  // Needs numberTuning and numberDetail set above; a step of 0 refreshes the preview and buttons
  // for that part.
  ChangeDetail(0);
  // Hiding all previews first leaves just this slot's visible; in the reverse order it would be
  // hidden too.
  for (auto& img : centralDetailImage)
    if (auto* p = img.get()) p->gameObject().SetActive(false);
  if (auto* preview = WidgetAt(centralDetailImage, size_t(number))) preview->gameObject().SetActive(true);
}

// Steps through the parts of the open slot without writing to the asset, so a part that is not
// picked is forgotten on leaving the slot.
void Garage::ChangeDetail(int number) {
  data::CarSO* car = ShownCar();
  if (!car || numberTuning < 0 || size_t(numberTuning) >= car->tunings.size()) return;
  const int count = int(car->tunings[size_t(numberTuning)].skins.size());
  if (count == 0) {
    engine::LogWarning("Garage: в слоте {0} машины {1} нет деталей.", numberTuning, car->carName);
    return;
  }
  numberDetail += number;
  // With 4 parts, 3 + 1 gives 0 and 0 - 1 gives 3.
  if (numberDetail < 0) numberDetail = count - 1;
  else if (numberDetail > count - 1) numberDetail = 0;
  const data::SkinTuning& skin = car->tunings[size_t(numberTuning)].skins[size_t(numberDetail)];
  if (auto* preview = WidgetAt(centralDetailImage, size_t(numberTuning))) preview->sprite = skin.skinSprite;
  // The text depends on position 0, not on whether the part has a sprite.
  ShowObject(TextNoneCentralImage, numberDetail == 0);
  ShowObject(buyDetailBtn, !skin.isPurchased);
  ShowObject(pickDetailBtn, skin.isPurchased);
}

void Garage::PickDetail() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  const data::SkinTuning* skin = SkinAt(*car, numberTuning, numberDetail);
  // SkinAt has already turned down a negative slot, so the cast to size_t below cannot wrap to a
  // huge number.
  if (!skin || !car->isPurchased || !skin->isPurchased ||
      size_t(numberTuning) >= car->pickedTuningSpriteIndices.size()) {
    engine::LogWarning("Garage: деталь {0} слота {1} машины {2} не куплена; выбор отклонён.", numberDetail, numberTuning,
                       car->carName);
    return;
  }
  const size_t slot = size_t(numberTuning);
  if (auto* btn = WidgetAt(tuningBtnsImage, slot)) btn->sprite = skin->skinSprite;
  if (auto* overlay = WidgetAt(CentralCarTuning, slot)) overlay->sprite = skin->skinSprite;
  if (car->pickedTuningSprite.size() <= slot) car->pickedTuningSprite.resize(slot + 1);
  car->pickedTuningSprite[slot] = skin->skinSprite;
  // Index and sprite change together: SwapCar rebuilds the sprites from the indices, so a sprite
  // stored alone would be lost at the next swap.
  car->pickedTuningSpriteIndices[slot] = numberDetail;
  if (auto* marker = WidgetAt(tuningBtnsStockImage, slot)) marker->SetActive(numberDetail == 0);
  Save();
}

void Garage::PickCar() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  // Refused before anything changes, so neither the asset nor the marks move for a car not owned.
  if (!car->isPurchased) {
    engine::LogWarning("Garage: машина {0} не куплена; выбор отклонён.", car->carName);
    return;
  }
  carDataSO->pickedCar = numberCar;
  ShowObject(isPickedCarImage, true);
  ShowObject(isPickedCarText, false);
  Save();
}

// Saves even when nothing was picked, which is how colours edited with the sliders get stored on
// leaving.
void Garage::Exit() { Save(); }

void Garage::Save() {
  if (!carDataSO) return;
  data::CarDataSO* cars = carDataSO;
  // Captures the asset pointer and not this, as the routine may run after the screen is gone. The
  // asset is read when the turn comes, so a queued save also carries changes made while it waited.
  lastSave_ = CustomisationSave::Start(*this, [cars] {
    return data::CloudSave::SaveDataCour(*cars, CustomisationSave::Root(), CustomisationSave::User(), [](bool ok) {
      if (ok) engine::LogMessage("Данные успешно сохранены при выходе.");
      else engine::LogError("Ошибка при сохранении данных при выходе.");
    });
  });
}

void Garage::ColorPick(int numberColor) {
  data::CarSO* car = ShownCar();
  if (!car) return;
  if (numberColor < 0 || size_t(numberColor) >= car->colorCar.size()) {
    engine::LogWarning("Garage: у машины {0} нет цвета {1}.", car->carName, numberColor);
    return;
  }
  numberCarColor = numberColor;
  // Slots count from 0 but the label from 1: slot 0 reads "Color 1".
  SetTextOf(ColorNameText, "Color " + std::to_string(numberColor + 1));
  ShowObject(ColorPanel, true);
  ShowObject(TuningPanel, false);
  // Loads the stored colour into the sliders, so the next edit starts from it.
  SlidersOf(*this).ShowColor(car->colorCar[size_t(numberColor)].color);
}

void Garage::OnHColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::H, value); }
void Garage::OnSColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::S, value); }
void Garage::OnVColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::V, value); }

void Garage::OnColorValueChanged(HsvSliders::Part which, float value) {
  data::CarSO* car = ShownCar();
  // numberCarColor survives a car swap, so a slider event is dropped when the new car has fewer
  // colours than that slot needs.
  if (!car || numberCarColor < 0 || size_t(numberCarColor) >= car->colorCar.size()) return;
  // Edit gets the stored colour along with the one changed part, and its result replaces that
  // colour as a whole.
  const engine::Color c = SlidersOf(*this).Edit(car->colorCar[size_t(numberCarColor)].color, which, value);
  ApplyCarColor(*car, numberCarColor, c);
}

// Expects a slot within colorCar, which the caller has checked; the index is used here without a
// test.
void Garage::ApplyCarColor(data::CarSO& car, int slot, const engine::Color& c) {
  const std::string prop = data::ColorText::MaterialProperty(slot);
  if (auto* img = CentralCar.get(); img && img->material) img->material->SetColor(prop, c);
  if (car.materialCar) car.materialCar->SetColor(prop, c);
  car.colorCar[size_t(slot)].color = c;
  // The text form is rewritten with the colour so the two never disagree in a save.
  car.colorCar[size_t(slot)].colorString = data::ColorText::ToRGB(c);
  if (auto* btn = WidgetAt(colorBtnsImage, size_t(slot))) btn->color = c;
  // Comes after the button update, since for slot 0 the tint reads the colour just set.
  TintBackground();
}

void Garage::TintBackground() {
  auto* bg = background.get();
  auto* first = WidgetAt(colorBtnsImage, 0);
  if (!bg || !first) return;
  // Works on a copy, so the low alpha reaches the background but not the button.
  engine::Color c = first->color;
  c.a = 0.2f;
  bg->color = c;
}

}  // namespace progression
