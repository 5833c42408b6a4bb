/*
 * Converts between a colour and its three slider positions. ShowColor goes from colour to widgets,
 * and Edit goes the other way: it takes one slider value, returns the new colour and leaves
 * storing it to the caller.
 */
#include "progression/HsvSliders.h"

#include <cmath>

namespace progression {

namespace {

std::string Whole(float v) { return std::to_string(int(std::trunc(v))); }

void Put(engine::Ref<engine::Slider>* slider, engine::Ref<engine::Text>* text, float value) {
  if (slider)
    if (auto* sl = slider->get()) sl->SetValueWithoutNotify(value);
  if (text) SetTextOf(*text, Whole(value));
}

}  // namespace

void HsvSliders::ShowColor(const engine::Color& c) const {
  float hh = 0, ss = 0, vv = 0;
  engine::RGBToHSV(c, hh, ss, vv);
  // A hue of 0.337 gives 121.32 and shows as 121.
  Put(h, hText, std::trunc(hh * 360));
  Put(s, sText, std::trunc(ss * 100));
  Put(v, vText, std::trunc(vv * 100));
}

engine::Color HsvSliders::Edit(const engine::Color& stored, Part which, float value) const {
  float hh = 0, ss = 0, vv = 0;
  // The other two components come from the stored colour, not from the sliders.
  engine::RGBToHSV(stored, hh, ss, vv);
  engine::Ref<engine::Text>* text = nullptr;
  switch (which) {
    case Part::H:
      hh = value / 360;
      text = hText;
      // Full saturation and value keep the hue visible on the tints even when the edited colour is
      // grey or black.
      for (auto* tint : {sTint, vTint})
        if (tint)
          if (auto* img = tint->get()) img->color = engine::HSVToRGB(hh, 1, 1);
      break;
    case Part::S:
      ss = value / 100;
      text = sText;
      break;
    case Part::V:
      vv = value / 100;
      text = vText;
      break;
  }
  if (text) SetTextOf(*text, Whole(value));
  engine::Color c = engine::HSVToRGB(hh, ss, vv);
  c.a = 1;
  return c;
}

}  // namespace progression
