#include "platform/engine/Ui.h"

#include <cmath>
#include <cstdint>

#include "platform/engine/Camera.h"
#include "platform/engine/Content.h"
#include "platform/engine/GameObject.h"

namespace engine {

bool ScreenPointToLocalPointInRectangle(const Component& widget, Vec2 screen, const Camera* camera, Vec2& local) {
  const Transform& t = widget.transform();
  Vec3 world(screen.x, screen.y, 0.0f);
  if (camera) {
    // Onto the widget's plane through the camera.
    Ray r = camera->ScreenPointToRay(screen);
    Vec3 n = t.forward();
    float denom = glm::dot(n, r.direction);
    if (std::fabs(denom) < 1e-8f) return false;
    float d = glm::dot(t.position() - r.origin, n) / denom;
    if (!std::isfinite(d)) return false;
    world = r.GetPoint(d);
  }
  Vec3 p = t.InverseTransformPoint(world);
  if (!IsFinite(p)) return false;
  local = Vec2(p.x, p.y);
  return true;
}

// ---- authored calls ---------------------------------------------------------

UiBindings& UiBindings::Global() {
  static UiBindings b;
  return b;
}

void UiBindings::Add(std::string type, std::string method, Method m) { methods_[type + "." + method] = std::move(m); }

const UiBindings::Method* UiBindings::Find(std::string_view type, std::string_view method) const {
  auto it = methods_.find(std::string(type) + "." + std::string(method));
  return it == methods_.end() ? nullptr : &it->second;
}

static bool ReadArgument(const Json& j, UiBindings::Kind kind, UiBindings::Value& out) {
  using K = UiBindings::Kind;
  switch (kind) {
    case K::Bool:
      if (!j.is_boolean()) return false;
      out = j.get<bool>();
      return true;
    case K::Int:
      if (!j.is_number_integer() || j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > INT32_MAX) return false;
      out = int(j.get<int64_t>());
      return true;
    case K::Float:
      if (!j.is_number() || !std::isfinite(j.get<double>())) return false;
      out = float(j.get<double>());
      return true;
    case K::String:
      if (!j.is_string()) return false;
      out = j.get<std::string>();
      return true;
    case K::None: return false;
  }
  return false;
}

bool UiBindings::ReadCall(const Json& j, Kind eventArg, LoadContext& ctx, const std::string& f,
                          std::function<void(std::function<void(const Value&)>, std::string)> bind) {
  if (!j.is_object()) return ctx.Error(f, "expected a call {target, component, method}"), false;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "target" && it.key() != "component" && it.key() != "method" && it.key() != "argument")
      return ctx.Error(f + "." + it.key(), "unknown key"), false;
  auto text = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty()) {
      out = j[key].get<std::string>();
      return true;
    }
    ctx.Error(f + "." + key, "expected a text");
    return false;
  };
  std::string target, type, method;
  if (!text("target", target) || !text("component", type) || !text("method", method)) return false;
  const Method* m = Global().Find(type, method);
  if (!m) return ctx.Error(f + ".method", "no bindable method '" + type + "." + method + "'"), false;
  Value fixed;
  bool dynamic = false;
  if (j.contains("argument")) {
    if (m->arg == Kind::None || !ReadArgument(j["argument"], m->arg, fixed))
      return ctx.Error(f + ".argument", "does not fit '" + type + "." + method + "'"), false;
  } else if (m->arg != Kind::None) {
    if (m->arg != eventArg)
      return ctx.Error(f, "'" + type + "." + method + "' takes a value this event does not give; add an argument"),
             false;
    dynamic = true;
  }
  if (!ctx.deferred || !ctx.ids) return ctx.Error(f, "object references are not allowed here"), false;
  LoadContext copy = ctx;
  auto call = m->call;
  ctx.deferred->push_back([copy, target, type, method, f, fixed, dynamic, call, bind] {
    GameObject* go = copy.ResolveId(target);
    if (!go) return copy.Error(f + ".target", "no object with id '" + target + "'");
    Component* comp = nullptr;
    for (auto& c : go->components())
      if (c->registeredType() == type) {
        comp = c.get();
        break;
      }
    if (!comp) return copy.Error(f + ".component", "object '" + target + "' has no '" + type + "' component");
    Ref<Component> ref(comp);
    bind(
        [ref, call, fixed, dynamic](const Value& v) {
          // A listener whose target is gone does nothing.
          if (Component* c = ref.get()) call(*c, dynamic ? v : fixed);
        },
        type + "." + method);
  });
  return true;
}

void EventTrigger::Fields(FieldTable<EventTrigger>& t) {
  t.custom("triggers", [](EventTrigger& et, const Json& j, LoadContext& ctx, const std::string& f) {
    if (!j.is_array()) return ctx.Error(f, "expected a list of entries"), false;
    static const std::pair<const char*, EventType> kIds[] = {{"PointerDown", EventType::PointerDown},
                                                             {"PointerUp", EventType::PointerUp},
                                                             {"PointerClick", EventType::PointerClick},
                                                             {"PointerEnter", EventType::PointerEnter},
                                                             {"PointerExit", EventType::PointerExit}};
    et.triggers.clear();
    EventTrigger* self = &et;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i) {
      std::string fi = f + "[" + std::to_string(i) + "]";
      const Json& e = j[i];
      const EventType* id = nullptr;
      if (e.is_object() && e.contains("eventID") && e["eventID"].is_string())
        for (auto& [n, v] : kIds)
          if (e["eventID"].get<std::string>() == n) id = &v;
      if (!id) {
        ctx.Error(fi + ".eventID", "expected PointerDown, PointerUp, PointerClick, PointerEnter or PointerExit");
        ok = false;
        continue;
      }
      if (!e.contains("calls") || !e["calls"].is_array()) {
        ctx.Error(fi + ".calls", "expected a list of calls");
        ok = false;
        continue;
      }
      EventType type = *id;
      for (size_t k = 0; k < e["calls"].size(); ++k)
        ok &= UiBindings::ReadCall(e["calls"][k], UiBindings::Kind::None, ctx, fi + ".calls[" + std::to_string(k) + "]",
                                   [self, type](std::function<void(const UiBindings::Value&)> call, std::string) {
                                     self->triggers.push_back({type, [call] { call(UiBindings::Value{}); }});
                                   });
    }
    return ok;
  });
}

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
  if (!IsInteractable()) {
    // A press handler hid or locked the button: the finger lifts, nothing is clicked.
    Release();
    return false;
  }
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

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  onValueChanged.Invoke(isOn_);
}

void Toggle::Fields(FieldTable<Toggle>& t) {
  t.field("interactable", &Toggle::interactable).field("isOn", &Toggle::isOn_).field("onValueChanged", &Toggle::onValueChanged);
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
  t.field("interactable", &Dropdown::interactable)
      .field("options", &Dropdown::options)
      .field("value", &Dropdown::value_)
      .field("onValueChanged", &Dropdown::onValueChanged);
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
      .field("text", &InputField::text_)
      .field("onValueChanged", &InputField::onValueChanged)
      .field("onEndEdit", &InputField::onEndEdit);
}

void RegisterUiTypes() {
  auto& r = ComponentRegistry::Global();
  r.Register<Text>("Text");
  r.Register<RectTransform>("RectTransform");
  r.Register<RawImage>("RawImage");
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
