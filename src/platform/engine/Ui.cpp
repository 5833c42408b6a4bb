#include "platform/engine/Ui.h"

#include <cmath>

#include "platform/engine/Content.h"
#include "platform/engine/GameObject.h"

namespace engine {

void Image::SetFillAmount(float f) { fillAmount = std::isfinite(f) ? Clamp01(f) : 0.0f; }

bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  for (const Transform* t = &transform(); t; t = t->parent())
    for (auto* g : t->gameObject().GetComponents<CanvasGroup>())
      if (!g->interactable) return false;
  return true;
}

void EventTrigger::Dispatch(EventType type) {
  auto copy = triggers;  // a callback may clear the list
  for (auto& e : copy)
    if (e.eventID == type && e.callback) e.callback();
}

bool Button::Press() {
  if (!IsInteractable()) return false;
  pressed_ = true;
  if (auto* t = GetComponent<EventTrigger>()) t->Dispatch(EventTrigger::EventType::PointerDown);
  return true;
}

bool Button::Release() {
  if (!pressed_) return false;
  pressed_ = false;
  if (auto* t = GetComponent<EventTrigger>()) t->Dispatch(EventTrigger::EventType::PointerUp);
  return true;
}

bool Button::Click() {
  if (!IsInteractable()) return false;
  Press();
  Release();
  if (auto* t = GetComponent<EventTrigger>()) t->Dispatch(EventTrigger::EventType::PointerClick);
  onClick.Invoke();
  return true;
}

float Slider::Constrain(float v) const {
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
  if (maxValue == minValue) return 0;
  return Clamp01((value_ - minValue) / (maxValue - minValue));
}

void Slider::Fields(FieldTable<Slider>& t) {
  t.field("interactable", &Slider::interactable)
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

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  onValueChanged.Invoke(isOn_);
}

void Toggle::Fields(FieldTable<Toggle>& t) {
  t.field("interactable", &Toggle::interactable).field("isOn", &Toggle::isOn_);
}

int Dropdown::Constrain(int v) const {
  if (options.empty()) return 0;
  if (v < 0) return 0;
  if (v >= int(options.size())) return int(options.size()) - 1;
  return v;
}

void Dropdown::SetValue(int v) {
  int c = Constrain(v);
  if (c == value_) return;
  value_ = c;
  onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int v) { value_ = Constrain(v); }

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (auto& t : texts) options.push_back({t, nullptr});
}

void Dropdown::ClearOptions() {
  options.clear();
  value_ = 0;
}

std::string Dropdown::captionText() const {
  return value_ >= 0 && value_ < int(options.size()) ? options[size_t(value_)].text : "";
}

void Dropdown::Fields(FieldTable<Dropdown>& t) {
  t.field("interactable", &Dropdown::interactable).field("options", &Dropdown::options).field("value", &Dropdown::value_);
}

static std::string CutToCodePoints(const std::string& s, int limit) {
  if (limit <= 0) return s;
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == limit) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

void InputField::SetText(std::string t) {
  t = CutToCodePoints(t, characterLimit);
  if (t == text_) return;
  text_ = std::move(t);
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string t) { text_ = CutToCodePoints(t, characterLimit); }

void InputField::Fields(FieldTable<InputField>& t) {
  t.field("interactable", &InputField::interactable)
      .field("characterLimit", &InputField::characterLimit)
      .field("text", &InputField::text_);
}

void RegisterUiTypes() {
  auto& r = ComponentRegistry::Global();
  r.Register<Text>("Text");
  r.Register<Image>("Image");
  r.Register<CanvasGroup>("CanvasGroup");
  r.Register<EventTrigger>("EventTrigger");
  r.Register<Button>("Button");
  r.Register<Slider>("Slider");
  r.Register<Toggle>("Toggle");
  r.Register<Dropdown>("Dropdown");
  r.Register<InputField>("InputField");
  r.Register<ScrollRect>("ScrollRect");
}

}  // namespace engine
