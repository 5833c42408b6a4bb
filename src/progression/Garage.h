#pragma once
#include <array>
#include <vector>

#include "data/CarDataSO.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"
#include "progression/HsvSliders.h"

namespace progression {

// The garage screen: a carousel over the cars of the car data, the shown car
// with its picked parts over a spinning display car, and for an owned car a
// part browser per tuning slot and HSV editors for its colour slots. Picks and
// leaving save the whole car data. Indices that come from stored data or the
// layout are checked: a bad one leaves its item blank, with a warning.
class Garage : public engine::Component {
 public:
  static constexpr std::array<const char*, 7> kSlotNames = {"Front Bumper", "Back Bumper", "Front Fenders",
                                                            "Back Fenders", "Hood",        "Roof",
                                                            "Spoiler"};

  engine::Ref<engine::Image> CentralCar;
  std::vector<engine::Ref<engine::Image>> CentralCarTuning;
  engine::Ref<engine::Image> PrevCar, NextCar;
  int numberCar = 0;
  int numberCarColor = 0;
  std::vector<engine::Ref<engine::Image>> tuningBtnsImage;
  std::vector<engine::Ref<engine::GameObject>> tuningBtnsStockImage;
  std::vector<engine::Ref<engine::Image>> colorBtnsImage;
  engine::Ref<engine::GameObject> ColorPanel, TuningPanel;
  engine::Ref<engine::Slider> HColor, SColor, VColor;
  engine::Ref<engine::Image> Hsprite, Ssprite, Vsprite;
  engine::Ref<engine::Text> ColorNameText;
  engine::Ref<engine::Text> HcolorText, ScolorText, VcolorText;
  int numberDetail = 0;
  std::vector<engine::Ref<engine::Image>> centralDetailImage;
  data::CarDataSO* carDataSO = nullptr;
  engine::Ref<engine::GameObject> buyCarBtn;
  engine::Ref<engine::GameObject> DetailPanel;
  engine::Ref<engine::GameObject> buyDetailBtn, pickDetailBtn;
  engine::Ref<engine::Text> centralTypeTuningText;
  int numberTuning = 0;
  engine::Ref<engine::GameObject> TextNoneCentralImage;
  engine::Ref<engine::Image> background;
  engine::Ref<engine::GameObject> isPickedCarBtn, isPickedCarImage, isPickedCarText;
  engine::Ref<engine::GameObject> mainCar;
  float rotationSpeedCar = 10;

  void Start() override;
  void Update() override;

  void SwapCar(int number);
  void DetailTuning(int number);
  void ChangeDetail(int number);
  void ColorPick(int numberColor);
  void OnHColorValueChanged(float value);
  void OnSColorValueChanged(float value);
  void OnVColorValueChanged(float value);
  // Only an owned skin of an owned car, and only an owned car: a hidden button is no check.
  void PickDetail();
  void PickCar();
  void Exit();

  // The car on show, or null (no car data, an empty list, a missing entry).
  data::CarSO* ShownCar() const;
  // The last save started here (tests and the scripted menu wait on it).
  const engine::RoutineHandle& lastSave() const { return lastSave_; }

  static void Fields(engine::FieldTable<Garage>& t);

 private:
  void InitColorCarMaterial();
  void OnColorValueChanged(HsvSliders::Part which, float value);
  void ApplyCarColor(data::CarSO& car, int slot, const engine::Color& c);
  void TintBackground();
  void Save();
  // Skin `skin` of slot `slot` of the car, or null.
  static const data::SkinTuning* SkinAt(const data::CarSO& car, int slot, int skin);

  engine::RoutineHandle lastSave_;
  bool warnedLayout_ = false;
};

}  // namespace progression
