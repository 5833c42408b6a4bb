#pragma once
// UI widgets as plain state. Tests and scripted input drive them through the
// same calls a touch would (Click, Press, Release, SetValue ...).
#include <string>
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/UiEvent.h"

namespace engine {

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
  Type type = Type::Simple;
  float fillAmount = 1.0f;  // kept in 0..1
  bool raycastTarget = true;
  void SetFillAmount(float f);
  static void Fields(FieldTable<Image>& t) {
    t.field("sprite", &Image::sprite).field("color", &Image::color).field("type", &Image::type)
        .field("fillAmount", &Image::fillAmount).field("raycastTarget", &Image::raycastTarget);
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
};

class Button : public Selectable {
 public:
  UiEvent<> onClick;
  // A touch: press, release over the button, click. Nothing when not interactable.
  bool Click();
  bool Press();
  bool Release();
  bool pressed() const { return pressed_; }
  static void Fields(FieldTable<Button>& t) { t.field("interactable", &Button::interactable); }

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
