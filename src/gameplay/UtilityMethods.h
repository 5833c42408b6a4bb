#pragma once
#include <functional>

#include "platform/engine/Ui.h"

namespace gameplay {

// Wires the match screen's buttons to game code at run time. Several objects
// bind the same buttons in turn (every car the player drives, every radio),
// so each call replaces or clears what was bound before. Keeps no state:
// every listener belongs to the button it was added to.
class UtilityMethods {
 public:
  UtilityMethods() = delete;

  // The action becomes the button's only code-added click listener; listeners
  // bound in content stay. A missing button is ignored.
  static void AssignListener(engine::Button* button, std::function<void()> action);
  // The same, for a listener that belongs to `owner`: it never runs once the owner is gone.
  static void AssignListener(engine::Button* button, const engine::Object& owner, std::function<void()> action);
  // Appends a press and a release entry to the button's pointer triggers (made
  // on first use); entries already there stay.
  static void AddHoldListener(engine::Button* button, std::function<void()> pointerDown, std::function<void()> pointerUp);
  static void AddHoldListener(engine::Button* button, const engine::Object& owner, std::function<void()> pointerDown,
                              std::function<void()> pointerUp);
  // Empties the button's pointer triggers, whoever added them.
  static void ClearListeners(engine::Button* button);
};

}  // namespace gameplay
