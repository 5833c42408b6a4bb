#pragma once
#include <memory>
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Texture2D.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

// A named picture: a rectangle of a texture with a pivot.
class Sprite {
 public:
  std::string name;
  TexturePtr texture;
  Rect rect;
  Vec2 pivot{0.5f, 0.5f};
  float pixelsPerUnit = 100.0f;

  static std::shared_ptr<Sprite> Create(TexturePtr tex, Rect rect, Vec2 pivot = {0.5f, 0.5f},
                                        float pixelsPerUnit = 100.0f, std::string name = "");
  // Size in world units.
  Vec2 size() const { return Vec2(rect.width, rect.height) / (pixelsPerUnit > 0 ? pixelsPerUnit : 1.0f); }
};

using SpritePtr = std::shared_ptr<const Sprite>;

}  // namespace engine
