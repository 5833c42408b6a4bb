/*
 * Binds actions to a button in two separate places: clicks go to `onClick`, presses and releases
 * to its EventTrigger. The overloads with an owner wrap the actions in WhileAlive and call the
 * plain ones. AssignListener replaces the earlier action but AddHoldListener adds to it, so call
 * ClearListeners first when a button changes hands, or the previous holder's actions run too.
 */
#include "gameplay/UtilityMethods.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace gameplay {

void UtilityMethods::AssignListener(engine::Button* button, std::function<void()> action) {
  if (!button) return;
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener(std::move(action));
}

void UtilityMethods::AssignListener(engine::Button* button, const engine::Object& owner, std::function<void()> action) {
  AssignListener(button, engine::WhileAlive(owner, std::move(action)));
}

void UtilityMethods::AddHoldListener(engine::Button* button, const engine::Object& owner,
                                     std::function<void()> pointerDown, std::function<void()> pointerUp) {
  AddHoldListener(button, engine::WhileAlive(owner, std::move(pointerDown)), engine::WhileAlive(owner, std::move(pointerUp)));
}

void UtilityMethods::AddHoldListener(engine::Button* button, std::function<void()> pointerDown,
                                     std::function<void()> pointerUp) {
  // Unlike AssignListener, a missing button is logged here.
  if (!button) {
    engine::LogError("UtilityMethods: hold listeners for a missing button were not bound");
    return;
  }
  auto* trigger = button->GetComponent<engine::EventTrigger>();
  if (!trigger) trigger = &button->gameObject().AddComponent<engine::EventTrigger>();
  trigger->triggers.push_back({engine::EventTrigger::EventType::PointerDown, std::move(pointerDown)});
  trigger->triggers.push_back({engine::EventTrigger::EventType::PointerUp, std::move(pointerUp)});
}

void UtilityMethods::ClearListeners(engine::Button* button) {
  if (!button) return;
  // Click listeners are untouched, and the emptied trigger stays on the button for the next
  // AddHoldListener.
  if (auto* trigger = button->GetComponent<engine::EventTrigger>()) trigger->triggers.clear();
}

}  // namespace gameplay
