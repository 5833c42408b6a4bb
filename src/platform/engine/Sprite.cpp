/*
 * Builds shared sprites from a texture and a rectangle, with FromTexture working out the full
 * rectangle before passing on to Create.
 */
#include "platform/engine/Sprite.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(TexturePtr tex, Rect rect, Vec2 pivot, float ppu, std::string name) {
  auto s = std::make_shared<Sprite>();
  s->texture = std::move(tex);
  s->rect = rect;
  s->pivot = pivot;
  s->pixelsPerUnit = ppu;
  s->name = std::move(name);
  return s;
}

std::shared_ptr<Sprite> Sprite::FromTexture(TexturePtr tex, Vec2 pivot, float ppu, std::string name) {
  Rect r{0, 0, tex ? float(tex->width()) : 0.0f, tex ? float(tex->height()) : 0.0f};
  // The name has to be read before tex is moved into Create below.
  if (name.empty() && tex) name = tex->name;
  return Create(std::move(tex), r, pivot, ppu, std::move(name));
}

}  // namespace engine
