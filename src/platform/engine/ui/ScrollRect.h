/*
 * Keeps the scroll state of a view: which object scrolls, how far, and along which axes. It is
 * data only, so changing a position here does not move the content.
 */
#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"

namespace engine {

class ScrollRect : public Component {
 public:
  Ref<GameObject> content;
  // Starts at 1 while the horizontal position starts at 0.
  float verticalNormalizedPosition = 1.0f;
  float horizontalNormalizedPosition = 0.0f;
  bool horizontal = true, vertical = true;  // whether a drag scrolls that way
  static void Fields(FieldTable<ScrollRect>& t) {
    t.field("content", &ScrollRect::content)
        .field("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition)
        .field("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition)
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical);
  }
};

}  // namespace engine
