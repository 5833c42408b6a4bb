#pragma once
#include <memory>
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Texture2D.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Lower and left edges inside, upper and right edges outside.
  bool Contains(Vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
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
  // The whole texture; named after it when no name is given.
  static std::shared_ptr<Sprite> FromTexture(TexturePtr tex, Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f,
                                             std::string name = "");
  // Size in world units.
  Vec2 size() const { return Vec2(rect.width, rect.height) / (pixelsPerUnit > 0 ? pixelsPerUnit : 1.0f); }
};

using SpritePtr = std::shared_ptr<const Sprite>;

}  // namespace engine
