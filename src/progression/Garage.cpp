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

namespace progression {

namespace {

void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (auto* g = go.get()) g->SetActive(on);
}

template <class T>
T* At(const std::vector<engine::Ref<T>>& list, size_t i) {
  return i < list.size() ? list[i].get() : nullptr;
}

void SetText(const engine::Ref<engine::Text>& t, std::string s) {
  if (auto* p = t.get()) p->SetText(std::move(s));
}

std::string Whole(float v) { return std::to_string(int(std::trunc(v))); }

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
  if (!carDataSO) carDataSO = data::CarDataSO::instance();
  SwapCar(0);
}

void Garage::Update() {
  auto* car = mainCar.get();
  if (!car) return;
  auto& tr = car->transform();
  float z = tr.localEulerAngles().z;
  tr.SetLocalEulerAngles({0, 0, z + rotationSpeedCar * scene().deltaTime()});
}

data::CarSO* Garage::ShownCar() const {
  if (!carDataSO || numberCar < 0 || size_t(numberCar) >= carDataSO->Cars.size()) return nullptr;
  return carDataSO->Cars[size_t(numberCar)];
}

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
  showCar(PrevCar.get(), numberCar == 0 ? count - 1 : numberCar - 1);
  showCar(NextCar.get(), numberCar == count - 1 ? 0 : numberCar + 1);
  if (!car) {
    engine::LogWarning("Garage: машина {0} отсутствует в данных.", numberCar);
    return;
  }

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
      overlay->sprite = l < car->pickedTuningSprite.size() ? car->pickedTuningSprite[l] : nullptr;
    }
  }

  Show(buyCarBtn, !car->isPurchased);
  Show(DetailPanel, car->isPurchased);
  Show(isPickedCarBtn, car->isPurchased);
  Show(isPickedCarImage, numberCar == carDataSO->pickedCar);
  Show(isPickedCarText, numberCar != carDataSO->pickedCar);

  if (car->isPurchased) {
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
      if (auto* marker = At(tuningBtnsStockImage, l))
        marker->SetActive(picked && stock && picked == stock->skinSprite);
    }
    for (size_t k = 0; k < colorBtnsImage.size(); ++k)
      if (auto* btn = colorBtnsImage[k].get()) btn->color = k < car->colorCar.size() ? car->colorCar[k].color : engine::Color::White();
    TintBackground();
    for (auto& img : centralDetailImage)
      if (auto* p = img.get()) p->material = car->materialCar;
    InitColorCarMaterial();
    DetailTuning(0);
  }
}

void Garage::InitColorCarMaterial() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  for (size_t k = 0; k < car->colorCar.size(); ++k) {
    const std::string prop = data::ColorText::MaterialProperty(int(k));
    if (auto* img = CentralCar.get(); img && img->material) img->material->SetColor(prop, car->colorCar[k].color);
    if (car->materialCar) car->materialCar->SetColor(prop, car->colorCar[k].color);
  }
}

void Garage::DetailTuning(int number) {
  data::CarSO* car = ShownCar();
  if (!car) return;
  if (number < 0 || size_t(number) >= car->tunings.size() || size_t(number) >= car->pickedTuningSpriteIndices.size()) {
    engine::LogWarning("Garage: у машины {0} нет слота тюнинга {1}.", car->carName, number);
    return;
  }
  SetText(centralTypeTuningText, size_t(number) < kSlotNames.size() ? kSlotNames[size_t(number)]
                                                                    : car->tunings[size_t(number)].tuningName);
  numberTuning = number;
  numberDetail = car->pickedTuningSpriteIndices[size_t(number)];
  if (!SkinAt(*car, number, numberDetail)) numberDetail = 0;  // reported by SwapCar
  if (auto* preview = At(centralDetailImage, size_t(number)))
    preview->sprite = size_t(number) < car->pickedTuningSprite.size() ? car->pickedTuningSprite[size_t(number)] : nullptr;
  Show(ColorPanel, false);
  Show(TuningPanel, true);
  ChangeDetail(0);
  for (auto& img : centralDetailImage)
    if (auto* p = img.get()) p->gameObject().SetActive(false);
  if (auto* preview = At(centralDetailImage, size_t(number))) preview->gameObject().SetActive(true);
}

void Garage::ChangeDetail(int number) {
  data::CarSO* car = ShownCar();
  if (!car || numberTuning < 0 || size_t(numberTuning) >= car->tunings.size()) return;
  const int count = int(car->tunings[size_t(numberTuning)].skins.size());
  if (count == 0) {
    engine::LogWarning("Garage: в слоте {0} машины {1} нет деталей.", numberTuning, car->carName);
    return;
  }
  numberDetail += number;
  if (numberDetail < 0) numberDetail = count - 1;
  else if (numberDetail > count - 1) numberDetail = 0;
  const data::SkinTuning& skin = car->tunings[size_t(numberTuning)].skins[size_t(numberDetail)];
  if (auto* preview = At(centralDetailImage, size_t(numberTuning))) preview->sprite = skin.skinSprite;
  Show(TextNoneCentralImage, numberDetail == 0);
  Show(buyDetailBtn, !skin.isPurchased);
  Show(pickDetailBtn, skin.isPurchased);
}

void Garage::PickDetail() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  const data::SkinTuning* skin = SkinAt(*car, numberTuning, numberDetail);
  if (!skin || !car->isPurchased || !skin->isPurchased ||
      size_t(numberTuning) >= car->pickedTuningSpriteIndices.size()) {
    engine::LogWarning("Garage: деталь {0} слота {1} машины {2} не куплена; выбор отклонён.", numberDetail, numberTuning,
                       car->carName);
    return;
  }
  const size_t slot = size_t(numberTuning);
  if (auto* btn = At(tuningBtnsImage, slot)) btn->sprite = skin->skinSprite;
  if (auto* overlay = At(CentralCarTuning, slot)) overlay->sprite = skin->skinSprite;
  if (car->pickedTuningSprite.size() <= slot) car->pickedTuningSprite.resize(slot + 1);
  car->pickedTuningSprite[slot] = skin->skinSprite;
  car->pickedTuningSpriteIndices[slot] = numberDetail;
  if (auto* marker = At(tuningBtnsStockImage, slot)) marker->SetActive(numberDetail == 0);
  Save();
}

void Garage::PickCar() {
  data::CarSO* car = ShownCar();
  if (!car) return;
  if (!car->isPurchased) {
    engine::LogWarning("Garage: машина {0} не куплена; выбор отклонён.", car->carName);
    return;
  }
  carDataSO->pickedCar = numberCar;
  Show(isPickedCarImage, true);
  Show(isPickedCarText, false);
  Save();
}

void Garage::Exit() { Save(); }

void Garage::Save() {
  if (!carDataSO) return;
  data::CarDataSO* cars = carDataSO;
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
  SetText(ColorNameText, "Color " + std::to_string(numberColor + 1));
  Show(ColorPanel, true);
  Show(TuningPanel, false);
  float h = 0, s = 0, v = 0;
  engine::RGBToHSV(car->colorCar[size_t(numberColor)].color, h, s, v);
  // Set from code without notifying: a notification would snap the colour to whole slider steps.
  const float hv = std::trunc(h * 360), sv = std::trunc(s * 100), vv = std::trunc(v * 100);
  if (auto* sl = HColor.get()) sl->SetValueWithoutNotify(hv);
  if (auto* sl = SColor.get()) sl->SetValueWithoutNotify(sv);
  if (auto* sl = VColor.get()) sl->SetValueWithoutNotify(vv);
  SetText(HcolorText, Whole(hv));
  SetText(ScolorText, Whole(sv));
  SetText(VcolorText, Whole(vv));
}

void Garage::OnHColorValueChanged(float value) { OnColorValueChanged(Component3::H, value); }
void Garage::OnSColorValueChanged(float value) { OnColorValueChanged(Component3::S, value); }
void Garage::OnVColorValueChanged(float value) { OnColorValueChanged(Component3::V, value); }

void Garage::OnColorValueChanged(Component3 which, float value) {
  data::CarSO* car = ShownCar();
  if (!car || numberCarColor < 0 || size_t(numberCarColor) >= car->colorCar.size()) return;
  float h = 0, s = 0, v = 0;
  // The other two components come from the stored colour, not from the sliders.
  engine::RGBToHSV(car->colorCar[size_t(numberCarColor)].color, h, s, v);
  switch (which) {
    case Component3::H:
      h = value / 360;
      SetText(HcolorText, Whole(value));
      if (auto* i = Ssprite.get()) i->color = engine::HSVToRGB(h, 1, 1);
      if (auto* i = Vsprite.get()) i->color = engine::HSVToRGB(h, 1, 1);
      break;
    case Component3::S:
      s = value / 100;
      SetText(ScolorText, Whole(value));
      break;
    case Component3::V:
      v = value / 100;
      SetText(VcolorText, Whole(value));
      break;
  }
  engine::Color c = engine::HSVToRGB(h, s, v);
  c.a = 1;
  ApplyCarColor(*car, numberCarColor, c);
}

void Garage::ApplyCarColor(data::CarSO& car, int slot, const engine::Color& c) {
  const std::string prop = data::ColorText::MaterialProperty(slot);
  if (auto* img = CentralCar.get(); img && img->material) img->material->SetColor(prop, c);
  if (car.materialCar) car.materialCar->SetColor(prop, c);
  car.colorCar[size_t(slot)].color = c;
  car.colorCar[size_t(slot)].colorString = data::ColorText::ToRGB(c);
  if (auto* btn = At(colorBtnsImage, size_t(slot))) btn->color = c;
  TintBackground();
}

void Garage::TintBackground() {
  auto* bg = background.get();
  auto* first = At(colorBtnsImage, 0);
  if (!bg || !first) return;
  engine::Color c = first->color;
  c.a = 0.2f;
  bg->color = c;
}

}  // namespace progression
