#pragma once
#include "platform/engine/Fields.h"
#include "platform/engine/UiEvent.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiBindings.h"

namespace engine {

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

}  // namespace engine
