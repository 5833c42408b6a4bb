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

}  // namespace engine
