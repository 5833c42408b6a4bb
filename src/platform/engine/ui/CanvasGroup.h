/*
 * Holds plain settings for a subtree. Selectable::IsInteractable reads interactable from the
 * groups on a widget and its ancestors, and one false value locks the widget.
 */
#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace engine {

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

}  // namespace engine
