#pragma once
// A sprite drawn in the world. State only: the software renderer draws it for
// pictures; no game rule depends on how it looks.
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"

namespace engine {

class SpriteRenderer : public Component {
 public:
  SpritePtr sprite;
  Color color = Color::White();  // multiplies the sprite's pixels
  bool flipX = false, flipY = false;
  // Higher is drawn later (on top); equal orders are drawn by height, lower first.
  int sortingOrder = 0;
  // Shared per client when authored by name; its "_Color", when set, tints too.
  MaterialPtr material;

  // The sprite's rectangle in its own plane, in world units before the object's scale:
  // (x, y) is the lower-left corner relative to the pivot.
  Rect localRect() const;
  // The tint the renderer applies: color times the material's "_Color" when it has one.
  Color tint() const;

  static void Fields(FieldTable<SpriteRenderer>& t);

 protected:
  // No frame hooks: nothing to update.
  bool IsBehaviour() const override { return false; }
};

}  // namespace engine
