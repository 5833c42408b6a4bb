#pragma once
// UI widgets as plain state. Tests and scripted input drive them through the
// same calls a touch would (Click, Press, Release, SetValue ...).
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/UiEvent.h"

namespace engine {

class Camera;

// Methods that authored widget events may call, by component type and name.
// A game type registers the ones its scenes bind, next to its component type:
//   UiBindings::Global().Register<ButtonSettings>("ButtonSettings", "SliderCamera", &ButtonSettings::SliderCamera);
// In content an event field is a list of calls:
//   "onValueChanged": [{"target": "panel", "component": "ButtonSettings", "method": "SliderCamera"}]
// "target" is an object id of the same file ("id" or "id/child/path"); the call takes
// the event's own value when the method takes one of that type, or a fixed
// "argument" (true/false, a whole number, a number or a text) when one is given.
class UiBindings {
 public:
  using Value = std::variant<std::monostate, bool, int, float, std::string>;
  enum class Kind { None, Bool, Int, Float, String };
  struct Method {
    Kind arg = Kind::None;
    std::function<void(Component&, const Value&)> call;  // ignores a component of another type
  };
  static UiBindings& Global();

  template <class T, class R>
  void Register(std::string type, std::string method, R (T::*fn)()) {
    Add(std::move(type), std::move(method), {Kind::None, [fn](Component& c, const Value&) {
                                               if (auto* t = dynamic_cast<T*>(&c)) (t->*fn)();
                                             }});
  }
  template <class T, class R, class A>
  void Register(std::string type, std::string method, R (T::*fn)(A)) {
    using D = std::decay_t<A>;
    static_assert(std::is_same_v<D, bool> || std::is_same_v<D, int> || std::is_same_v<D, float> ||
                      std::is_same_v<D, std::string>,
                  "an authored call takes nothing, a bool, an int, a float or a text");
    Add(std::move(type), std::move(method), {KindOf<D>(), [fn](Component& c, const Value& v) {
                                               auto* t = dynamic_cast<T*>(&c);
                                               const D* a = std::get_if<D>(&v);
                                               if (t && a) (t->*fn)(*a);
                                             }});
  }
  const Method* Find(std::string_view type, std::string_view method) const;

  template <class D>
  static constexpr Kind KindOf() {
    if constexpr (std::is_same_v<D, bool>) return Kind::Bool;
    else if constexpr (std::is_same_v<D, int>) return Kind::Int;
    else if constexpr (std::is_same_v<D, float>) return Kind::Float;
    else if constexpr (std::is_same_v<D, std::string>) return Kind::String;
    else return Kind::None;
  }

  // One authored call, checked and resolved: `fn` runs it with the event's value (or
  // none). Errors go to the context; false when the call cannot be made.
  static bool ReadCall(const Json& j, Kind eventArg, LoadContext& ctx, const std::string& field,
                       std::function<void(std::function<void(const Value&)>, std::string label)> bind);

 private:
  void Add(std::string type, std::string method, Method m);
  std::map<std::string, Method, std::less<>> methods_;
};

// An event field read from content: its authored listeners are replaced by the calls listed.
template <class... Args>
struct FieldCodec<UiEvent<Args...>> {
  static bool Read(const Json& j, UiEvent<Args...>& out, LoadContext& ctx, const std::string& f) {
    static_assert(sizeof...(Args) <= 1, "authored events carry at most one value");
    constexpr UiBindings::Kind kind = [] {
      if constexpr (sizeof...(Args) == 0) return UiBindings::Kind::None;
      else return UiBindings::KindOf<std::decay_t<Args>...>();
    }();
    if (!j.is_array()) return ctx.Error(f, "expected a list of calls"), false;
    out.ClearPersistentListeners();
    UiEvent<Args...>* slot = &out;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i)
      ok &= UiBindings::ReadCall(j[i], kind, ctx, f + "[" + std::to_string(i) + "]",
                                 [slot](std::function<void(const UiBindings::Value&)> call, std::string label) {
                                   slot->AddPersistentListener(
                                       [call](Args... a) {
                                         if constexpr (sizeof...(Args) == 0) call(UiBindings::Value{});
                                         else call(UiBindings::Value{std::decay_t<Args>(a)...});
                                       },
                                       std::move(label));
                                 });
    return ok;
  }
};

// The rectangle of a screen widget. Widgets are placed in screen pixels: the
// object's world position is the pivot's place on the screen.
class RectTransform : public Component {
 public:
  Vec2 size{100.0f, 100.0f};
  Vec2 pivot{0.5f, 0.5f};
  // In the widget's own units, relative to the pivot: (x, y) is the lower-left corner.
  Rect rect() const { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }
  static void Fields(FieldTable<RectTransform>& t) { t.field("size", &RectTransform::size).field("pivot", &RectTransform::pivot); }

 protected:
  bool IsBehaviour() const override { return false; }
};

// A screen point in a widget's own units (the inverse of its transform). With a
// camera, the point is first taken through the camera onto the widget's plane.
// False when the point cannot reach that plane.
bool ScreenPointToLocalPointInRectangle(const Component& widget, Vec2 screenPoint, const Camera* camera, Vec2& local);

class Text : public Component {
 public:
  std::string text;
  Color color = Color::White();
  int fontSize = 14;
  bool richText = true;
  void SetText(std::string t) { text = std::move(t); }
  static void Fields(FieldTable<Text>& t) {
    t.field("text", &Text::text).field("color", &Text::color).field("fontSize", &Text::fontSize).field("richText", &Text::richText);
  }
};

class Image : public Component {
 public:
  enum class Type { Simple, Filled };
  SpritePtr sprite;
  Color color = Color::White();
  MaterialPtr material;  // null: the default look
  Type type = Type::Simple;
  float fillAmount = 1.0f;  // kept in 0..1
  bool raycastTarget = true;
  void SetFillAmount(float f);
  static void Fields(FieldTable<Image>& t) {
    t.field("sprite", &Image::sprite).field("color", &Image::color).field("material", &Image::material).field("type", &Image::type)
        .field("fillAmount", &Image::fillAmount).field("raycastTarget", &Image::raycastTarget);
  }
};

// A texture shown as is (the graffiti canvas).
class RawImage : public Component {
 public:
  TexturePtr texture;
  MaterialPtr material;
  Color color = Color::White();
  Rect uvRect{0, 0, 1, 1};
  bool raycastTarget = true;
  static void Fields(FieldTable<RawImage>& t) {
    t.field("texture", &RawImage::texture).field("material", &RawImage::material).field("color", &RawImage::color)
        .field("raycastTarget", &RawImage::raycastTarget);
  }
};

// Alpha and interactivity of a widget tree.
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  static void Fields(FieldTable<CanvasGroup>& t) {
    t.field("alpha", &CanvasGroup::alpha).field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  }
};

// A widget that takes touches only while it, its object and every enclosing
// canvas group allow it.
class Selectable : public Component {
 public:
  bool interactable = true;
  bool IsInteractable() const;
};

// Pointer press and release entries a button may carry; invoked by the event system.
class EventTrigger : public Component {
 public:
  enum class EventType { PointerDown, PointerUp, PointerClick, PointerEnter, PointerExit };
  struct Entry {
    EventType eventID;
    std::function<void()> callback;
  };
  std::vector<Entry> triggers;
  void Dispatch(EventType type);
  // Authored: [{"eventID": "PointerDown", "calls": [call, ...]}], calls as for widget events.
  static void Fields(FieldTable<EventTrigger>& t);
};

class Button : public Selectable {
 public:
  UiEvent<> onClick;
  // A touch: press, release over the button, click. Nothing when not interactable;
  // a press whose handlers make the button non-interactable ends without a click.
  bool Click();
  bool Press();
  bool Release();
  bool pressed() const { return pressed_; }
  static void Fields(FieldTable<Button>& t) { t.field("interactable", &Button::interactable).field("onClick", &Button::onClick); }

 private:
  bool pressed_ = false;
};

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

class Toggle : public Selectable {
 public:
  UiEvent<bool> onValueChanged;
  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
  static void Fields(FieldTable<Toggle>& t);

 private:
  bool isOn_ = false;
};

class Dropdown : public Selectable {
 public:
  struct OptionData {
    std::string text;
    SpritePtr image;
    static void Fields(FieldTable<OptionData>& t) { t.field("text", &OptionData::text).field("image", &OptionData::image); }
  };
  std::vector<OptionData> options;
  UiEvent<int> onValueChanged;
  int value() const { return value_; }
  // Clamped to the options; notifies only on a real change.
  void SetValue(int v);
  void SetValueWithoutNotify(int v);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  void RefreshShownValue() {}
  std::string captionText() const;
  static void Fields(FieldTable<Dropdown>& t);

 private:
  int value_ = 0;
  int Constrain(int v) const;
};

class InputField : public Selectable {
 public:
  int characterLimit = 0;  // 0: none
  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;
  const std::string& text() const { return text_; }
  // Typing: cut to the character limit (in code points), notifies on change.
  void SetText(std::string t);
  void SetTextWithoutNotify(std::string t);
  // The player leaves the field.
  void EndEdit() { onEndEdit.Invoke(text_); }
  static void Fields(FieldTable<InputField>& t);

 private:
  std::string text_;
};

class ScrollRect : public Component {
 public:
  Ref<GameObject> content;
  float verticalNormalizedPosition = 1.0f;
  float horizontalNormalizedPosition = 0.0f;
  static void Fields(FieldTable<ScrollRect>& t) {
    t.field("content", &ScrollRect::content)
        .field("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition)
        .field("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition);
  }
};

// Registers the widget types for templates and scene files.
void RegisterUiTypes();

}  // namespace engine
