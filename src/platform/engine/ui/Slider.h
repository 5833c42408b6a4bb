#pragma once
#include "platform/engine/Fields.h"
#include "platform/engine/UiEvent.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiBindings.h"

namespace engine {

class Slider : public Selectable {
 public:
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  UiEvent<float> onValueChanged;
  float value() const { return value_; }
  // Clamped (and rounded for whole numbers); notifies only on a real change.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  static void Fields(FieldTable<Slider>& t);

 private:
  float value_ = 0;
  float Constrain(float v) const;
};

}  // namespace engine
