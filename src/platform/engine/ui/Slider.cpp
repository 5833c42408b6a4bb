/*
 * Keeps a number within two bounds that may be given in either order, and notifies only through
 * SetValue.
 */
#include "platform/engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Math.h"

namespace engine {

float Slider::Constrain(float v) const {
  // NaN would pass through the clamp and never compare equal, so it is replaced first.
  if (!std::isfinite(v)) v = minValue;
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = Clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  return v;
}

void Slider::SetValue(float v) {
  float c = Constrain(v);
  if (c == value_) return;
  value_ = c;
  onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) { value_ = Constrain(v); }

float Slider::normalizedValue() const {
  // An empty range would divide by zero.
  if (maxValue == minValue) return 0;
  // Works for reversed bounds too: min 10, max 0 and value 7.5 give -2.5 / -10 = 0.25.
  return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::Fields(FieldTable<Slider>& t) {
  t.field("interactable", &Slider::interactable)
      .field("onValueChanged", &Slider::onValueChanged)
      .field("minValue", &Slider::minValue)
      .field("maxValue", &Slider::maxValue)
      .field("wholeNumbers", &Slider::wholeNumbers)
      .custom("value", [](Slider& s, const Json& j, LoadContext& ctx, const std::string& f) {
        float v = 0;
        if (!FieldCodec<float>::Read(j, v, ctx, f)) return false;
        s.SetValueWithoutNotify(v);
        return true;
      });
}

}  // namespace engine
