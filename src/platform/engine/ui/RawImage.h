/*
 * Shows a whole texture, or the part chosen by uvRect, as plain state without drawing it.
 */
#pragma once
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Texture2D.h"

namespace engine {

// A texture shown as is (the graffiti canvas).
class RawImage : public Component {
 public:
  // Shared ownership: pixel edits made through another holder of the same texture show up here
  // too.
  TexturePtr texture;
  MaterialPtr material;
  Color color = Color::White();
  // Not in the field table, so it is set from code.
  Rect uvRect{0, 0, 1, 1};
  bool raycastTarget = true;
  static void Fields(FieldTable<RawImage>& t) {
    t.field("texture", &RawImage::texture).field("material", &RawImage::material).field("color", &RawImage::color)
        .field("raycastTarget", &RawImage::raycastTarget);
  }
};

}  // namespace engine
