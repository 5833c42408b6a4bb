#pragma once
// What the garage and the wardrobe share: the three HSV sliders of a colour
// slot, and small null-safe widget helpers.
#include <string>
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace progression {

class HsvSliders {
 public:
  enum class Part { H, S, V };

  engine::Ref<engine::Slider>* h = nullptr;
  engine::Ref<engine::Slider>* s = nullptr;
  engine::Ref<engine::Slider>* v = nullptr;
  engine::Ref<engine::Text>* hText = nullptr;
  engine::Ref<engine::Text>* sText = nullptr;
  engine::Ref<engine::Text>* vText = nullptr;
  // Tinted with the pure hue when the hue changes.
  engine::Ref<engine::Image>* sTint = nullptr;
  engine::Ref<engine::Image>* vTint = nullptr;

  // The sliders and texts show the colour as whole steps (hue x 360, the others x 100, truncated).
  // Set without notifying: a notification would snap the colour to those steps.
  void ShowColor(const engine::Color& c) const;
  // `stored` with one component replaced by a slider value (hue / 360, the others / 100),
  // alpha 1; the slider's text shows the value truncated.
  engine::Color Edit(const engine::Color& stored, Part which, float value) const;
};

// Null-safe widget helpers.
inline void ShowObject(const engine::Ref<engine::GameObject>& go, bool on) {
  if (auto* g = go.get()) g->SetActive(on);
}
template <class T>
T* WidgetAt(const std::vector<engine::Ref<T>>& list, size_t i) {
  return i < list.size() ? list[i].get() : nullptr;
}
inline void SetTextOf(const engine::Ref<engine::Text>& t, std::string s) {
  if (auto* p = t.get()) p->SetText(std::move(s));
}

}  // namespace progression
