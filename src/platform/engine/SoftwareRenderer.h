#pragma once
// Draws a scene's sprites from above into an RGBA texture, for pictures and
// debug overlays; no game rule depends on it.
//
// A rectangle of the ground (world x and z) fills the whole image: x grows to
// the right, z upwards (texture row 0 is the bottom row). Sprites lie in their
// object's local x-y plane and are seen as a camera above sees them; a sprite
// that stands upright (an object without the lying-flat rotation, as made in
// code) is laid flat with its top towards the object's forward axis. Sprites
// are drawn by sortingOrder, then by height (y), lower first, then in creation
// order; each pixel is tinted and alpha-blended over what is there.
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Math.h"
#include "platform/engine/Texture2D.h"

namespace engine {

class Scene;
class SpriteRenderer;
class Camera;

class SoftwareRenderer {
 public:
  // worldMin/worldMax: the ground rectangle as (x, z).
  SoftwareRenderer(Texture2D& target, Vec2 worldMin, Vec2 worldMax);
  // The ground rectangle a camera sees at y = 0.
  static SoftwareRenderer ForCamera(Texture2D& target, const Camera& camera);

  void SetView(Vec2 worldMin, Vec2 worldMax);
  Vec2 viewMin() const { return min_; }
  Vec2 viewMax() const { return max_; }
  Texture2D& target() { return *target_; }

  // Pixel coordinates (fractional) of a world point, and the world point (y = 0) at a pixel's centre.
  Vec2 WorldToPixel(const Vec3& world) const;
  Vec3 PixelToWorld(int px, int py) const;
  // World units per pixel across x and z.
  Vec2 pixelSize() const;

  void Clear(const Color& c);
  // Every active, enabled sprite renderer of the scene that has a sprite.
  void DrawScene(const Scene& scene);
  // These renderers, sorted as DrawScene sorts them.
  void DrawSprites(std::vector<const SpriteRenderer*> renderers);
  void DrawSprite(const SpriteRenderer& sr);

  // Shapes in world coordinates (y ignored). A width of 0 draws about one pixel wide.
  void FillRect(const Vec3& cornerA, const Vec3& cornerB, const Color& c);
  // A convex polygon in x and z, corners in order around (counter-clockwise seen from above).
  void FillConvexPolygon(const std::vector<Vec3>& corners, const Color& c);
  void DrawRect(const Vec3& cornerA, const Vec3& cornerB, const Color& c, float width = 0);
  void DrawLine(const Vec3& a, const Vec3& b, const Color& c, float width = 0);
  void FillCircle(const Vec3& centre, float radius, const Color& c);
  void DrawCircle(const Vec3& centre, float radius, const Color& c, float width = 0);
  // Alpha-blends one pixel (out of range: nothing).
  void BlendPixel(int px, int py, const Color& c);

 private:
  Texture2D* target_;
  Vec2 min_, max_;
  // Pixel box (clamped to the image) of a world box.
  bool PixelBounds(Vec2 lo, Vec2 hi, int& x0, int& y0, int& x1, int& y1) const;
  Vec2 PixelCentre(int px, int py) const;
  float LineHalfWidth(float width) const;
};

}  // namespace engine
