/*
 * Supplies the geometry and tint that drawing code asks for, and registers the fields that can be
 * loaded from JSON.
 */
#include "platform/engine/SpriteRenderer.h"

namespace engine {

Rect SpriteRenderer::localRect() const {
  if (!sprite) return {};
  Vec2 size = sprite->size();
  // The pivot is a fraction of the size and lands on the object's origin: a 2 by 1 sprite with
  // pivot (0.5, 0.5) starts at (-1, -0.5).
  return {-sprite->pivot.x * size.x, -sprite->pivot.y * size.y, size.x, size.y};
}

Color SpriteRenderer::tint() const {
  if (material && material->HasProperty("_Color")) return color * material->color();
  return color;
}

void SpriteRenderer::Fields(FieldTable<SpriteRenderer>& t) {
  t.field("sprite", &SpriteRenderer::sprite)
      .field("color", &SpriteRenderer::color)
      .field("flipX", &SpriteRenderer::flipX)
      .field("flipY", &SpriteRenderer::flipY)
      .field("sortingOrder", &SpriteRenderer::sortingOrder)
      .field("material", &SpriteRenderer::material)
      .custom("enabled", [](SpriteRenderer& r, const Json& j, LoadContext& ctx, const std::string& f) {
        // Goes through SetEnabled instead of a member pointer; a value that cannot be read leaves
        // the state unchanged.
        bool on = true;
        if (!FieldCodec<bool>::Read(j, on, ctx, f)) return false;
        r.SetEnabled(on);
        return true;
      });
}

}  // namespace engine
