/*
 * Describes a sprite widget's look as plain data, with a field table for authored content. Drawing
 * is not done here.
 */
#pragma once
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"

namespace engine {

class Image : public Component {
 public:
  enum class Type { Simple, Filled };
  SpritePtr sprite;
  Color color = Color::White();
  MaterialPtr material;  // null: the default look
  Type type = Type::Simple;
  // SetFillAmount does the clamping; assigning the field directly skips it.
  float fillAmount = 1.0f;  // kept in 0..1
  bool raycastTarget = true;
  void SetFillAmount(float f);
  static void Fields(FieldTable<Image>& t) {
    t.field("sprite", &Image::sprite).field("color", &Image::color).field("material", &Image::material).field("type", &Image::type)
        .field("fillAmount", &Image::fillAmount).field("raycastTarget", &Image::raycastTarget);
  }
};

// Must match the number of Type enumerators, so adding one means raising this 2.
template <>
inline constexpr int kEnumCount<Image::Type> = 2;

}  // namespace engine
