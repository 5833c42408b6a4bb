/*
 * Turns a touch into pointer events for an EventTrigger on the same object, if there is one, and
 * then into onClick.
 */
#include "platform/engine/ui/Button.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/EventTrigger.h"

namespace engine {

bool Button::Press() {
  if (!IsInteractable()) return false;
  pressed_ = true;
  if (auto* t = GetComponent<EventTrigger>()) t->Dispatch(EventTrigger::EventType::PointerDown);
  return true;
}

bool Button::Release() {
  // Tests only the pressed state, so a button locked during a press still sends its PointerUp.
  if (!pressed_) return false;
  pressed_ = false;
  if (auto* t = GetComponent<EventTrigger>()) t->Dispatch(EventTrigger::EventType::PointerUp);
  return true;
}

bool Button::Click() {
  if (!IsInteractable()) return false;
  Press();
  // Asked again because the PointerDown handlers have just run.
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

}  // namespace engine
