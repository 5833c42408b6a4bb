#pragma once
#include "platform/engine/Component.h"

namespace engine {

// A widget that takes touches only while it, its object and every enclosing
// canvas group allow it.
class Selectable : public Component {
 public:
  bool interactable = true;
  bool IsInteractable() const;
};

}  // namespace engine
