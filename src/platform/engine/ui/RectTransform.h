#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Sprite.h"

namespace engine {

class Camera;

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

}  // namespace engine
