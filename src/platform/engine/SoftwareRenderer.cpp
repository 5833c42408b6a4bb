/*
 * Rasterises sprites and simple shapes on the CPU, straight into the target texture. The draw
 * methods share one pattern: take the shape's bounding box on the ground, turn it into a clamped
 * pixel box, test the centre of each pixel in it against the shape, and hand the hits to
 * BlendPixel. Since pixels are blended at once and no depth is kept, the order of calls decides
 * what ends up on top. SetView fixes the mapping between ground and pixels that all of them use.
 */
#include "platform/engine/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SpriteRenderer.h"

namespace engine {

// Only a pointer to the target is kept, so the texture must outlive the renderer.
SoftwareRenderer::SoftwareRenderer(Texture2D& target, Vec2 worldMin, Vec2 worldMax) : target_(&target) {
  SetView(worldMin, worldMax);
}

SoftwareRenderer SoftwareRenderer::ForCamera(Texture2D& target, const Camera& camera) {
  GroundBox b = camera.VisibleGround(0.0f);
  // From here on the y of a Vec2 in ground coordinates carries the world's z.
  return SoftwareRenderer(target, Vec2(b.min.x, b.min.z), Vec2(b.max.x, b.max.z));
}

void SoftwareRenderer::SetView(Vec2 a, Vec2 b) {
  // Sorting each axis separately lets the caller pass any two opposite corners.
  min_ = glm::min(a, b);
  max_ = glm::max(a, b);
  // An empty view would divide by zero.
  if (!(max_.x - min_.x > 1e-6f)) max_.x = min_.x + 1e-6f;
  if (!(max_.y - min_.y > 1e-6f)) max_.y = min_.y + 1e-6f;
}

Vec2 SoftwareRenderer::pixelSize() const {
  // A texture without pixels counts as one pixel wide and high, which keeps the division defined.
  int w = std::max(1, target_->width()), h = std::max(1, target_->height());
  return {(max_.x - min_.x) / float(w), (max_.y - min_.y) / float(h)};
}

// With a view from x = -10 to 10 on an image 200 pixels wide, x = 0 gives 100. The result is not
// clamped, so points outside the view give coordinates outside the image.
Vec2 SoftwareRenderer::WorldToPixel(const Vec3& p) const {
  return {(p.x - min_.x) / (max_.x - min_.x) * float(target_->width()),
          (p.z - min_.y) / (max_.y - min_.y) * float(target_->height())};
}

Vec2 SoftwareRenderer::PixelCentre(int px, int py) const {
  Vec2 s = pixelSize();
  return {min_.x + (float(px) + 0.5f) * s.x, min_.y + (float(py) + 0.5f) * s.y};
}

Vec3 SoftwareRenderer::PixelToWorld(int px, int py) const {
  Vec2 c = PixelCentre(px, py);
  return {c.x, 0.0f, c.y};
}

// The box is half-open and rounded outwards: edges at 2.3 and 5.1 give x0 = 2 and x1 = 6, so
// pixels 2 to 5 are visited. It can hold pixels whose centres lie outside the shape, so callers
// still test each one. False means there is nothing to draw.
bool SoftwareRenderer::PixelBounds(Vec2 lo, Vec2 hi, int& x0, int& y0, int& x1, int& y1) const {
  Vec2 a = WorldToPixel(Vec3(lo.x, 0, lo.y)), b = WorldToPixel(Vec3(hi.x, 0, hi.y));
  // NaN or infinity would survive or upset the rounding below, and converting such a float to int
  // is undefined.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
  float fx0 = std::floor(std::min(a.x, b.x)), fy0 = std::floor(std::min(a.y, b.y));
  float fx1 = std::ceil(std::max(a.x, b.x)), fy1 = std::ceil(std::max(a.y, b.y));
  int w = target_->width(), h = target_->height();
  // Clamped while still a float, because a shape far outside the view could exceed the range of
  // int.
  x0 = int(std::clamp(fx0, 0.0f, float(w)));
  y0 = int(std::clamp(fy0, 0.0f, float(h)));
  x1 = int(std::clamp(fx1, 0.0f, float(w)));
  y1 = int(std::clamp(fy1, 0.0f, float(h)));
  return x0 < x1 && y0 < y1;
}

void SoftwareRenderer::BlendPixel(int px, int py, const Color& src) {
  if (px < 0 || py < 0 || px >= target_->width() || py >= target_->height()) return;
  float a = Clamp01(src.a);
  if (!(a > 0)) return;
  Color dst = target_->GetPixel(px, py);
  // Colours are stored without being multiplied by alpha, so mix weights both by their alpha and
  // divides by the combined one. White at 0.5 over opaque black gives outA = 1 and grey 0.5; over
  // a fully transparent pixel it stays white with alpha 0.5.
  float outA = a + dst.a * (1.0f - a);
  Color out;
  if (outA <= 0) {
    out = Color::Clear();
  } else {
    auto mix = [&](float s, float d) { return (Clamp01(s) * a + d * dst.a * (1.0f - a)) / outA; };
    out = Color(mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), outA);
  }
  target_->SetPixel(px, py, out);
}

// Overwrites alpha as well as colour; nothing is blended with the old picture.
void SoftwareRenderer::Clear(const Color& c) { target_->Fill(ToColor32(c)); }

void SoftwareRenderer::DrawScene(const Scene& scene) {
  std::vector<const SpriteRenderer*> list;
  for (SpriteRenderer* sr : scene.FindObjectsOfType<SpriteRenderer>()) list.push_back(sr);
  DrawSprites(std::move(list));
}

void SoftwareRenderer::DrawSprites(std::vector<const SpriteRenderer*> list) {
  // Must come before the sort, whose comparison dereferences both pointers.
  std::erase_if(list, [](const SpriteRenderer* sr) { return !sr || !sr->isActiveAndEnabled() || !sr->sprite; });
  // The sort has to be stable so that renderers equal in order and height keep their place in the
  // list and overlap the same way each time.
  std::stable_sort(list.begin(), list.end(), [](const SpriteRenderer* a, const SpriteRenderer* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
    return a->transform().position().y < b->transform().position().y;
  });
  for (auto* sr : list) DrawSprite(*sr);
}

// Works backwards from the image: each pixel centre is expressed in the quad's own coordinates u
// and v, which then select a texel. This handles rotation, scale and shear without leaving holes.
void SoftwareRenderer::DrawSprite(const SpriteRenderer& sr) {
  const Sprite* sp = sr.sprite.get();
  if (!sp || !sp->texture) return;
  const Texture2D& tex = *sp->texture;
  Rect lr = sr.localRect();
  if (!(lr.width > 0) || !(lr.height > 0)) return;
  const Transform& t = sr.transform();
  // The quad's corner and edges in the world, lying in the object's x-y plane.
  Vec3 o = t.TransformPoint(Vec3(lr.x, lr.y, 0));
  Vec3 ex = t.TransformPoint(Vec3(lr.x + lr.width, lr.y, 0)) - o;
  Vec3 ey = t.TransformPoint(Vec3(lr.x, lr.y + lr.height, 0)) - o;
  Vec3 n = glm::cross(ex, ey);
  float nl = glm::length(n);
  if (!(nl > 0)) return;
  // The normal's y share tells how flat the quad lies. An unrotated object has normal (0, 0, 1), a
  // share of 0, and is laid flat; one turned to face up has a share of 1 and is kept. The limit of
  // 0.5 is a plane tilted 60 degrees from the ground.
  if (std::fabs(n.y) < 0.5f * nl) {
    // Standing upright: laid flat, its top along the object's forward axis.
    o = t.TransformPoint(Vec3(lr.x, 0, lr.y));
    ex = t.TransformPoint(Vec3(lr.x + lr.width, 0, lr.y)) - o;
    ey = t.TransformPoint(Vec3(lr.x, 0, lr.y + lr.height)) - o;
  }
  Vec2 O(o.x, o.z), X(ex.x, ex.z), Y(ey.x, ey.z);
  // The signed ground area of the quad, used as the divisor when solving for u and v. It is close
  // to zero when the quad collapses to a line seen from above, and then nothing is drawn.
  float det = X.x * Y.y - X.y * Y.x;
  if (std::fabs(det) < 1e-12f) return;
  Vec2 corners[4] = {O, O + X, O + Y, O + X + Y};
  Vec2 lo = corners[0], hi = corners[0];
  for (auto& c : corners) {
    lo = glm::min(lo, c);
    hi = glm::max(hi, c);
  }
  int x0, y0, x1, y1;
  if (!PixelBounds(lo, hi, x0, y0, x1, y1)) return;
  Color tint = sr.tint();
  Rect r = sp->rect;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      Vec2 d = PixelCentre(px, py) - O;
      // Solve d = u X + v Y.
      float u = (d.x * Y.y - d.y * Y.x) / det;
      float v = (X.x * d.y - X.y * d.x) / det;
      // The upper edges are excluded because u or v of 1 would select the texel just past the
      // sprite's rectangle.
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      // Mirrors within [0, 1). Plain 1 - u would turn 0 into 1 and read past the edge; with a
      // width of 4, u = 0 now gives 3.9999998 and so column 3.
      if (sr.flipX) u = std::nextafter(1.0f, 0.0f) - u;
      if (sr.flipY) v = std::nextafter(1.0f, 0.0f) - v;
      int tx = int(std::floor(r.x + u * r.width));
      int ty = int(std::floor(r.y + v * r.height));
      Color texel = tex.GetPixel(tx, ty);
      BlendPixel(px, py, texel * tint);
    }
}

void SoftwareRenderer::FillRect(const Vec3& a, const Vec3& b, const Color& c) {
  Vec2 lo(std::min(a.x, b.x), std::min(a.z, b.z)), hi(std::max(a.x, b.x), std::max(a.z, b.z));
  int x0, y0, x1, y1;
  if (!PixelBounds(lo, hi, x0, y0, x1, y1)) return;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      Vec2 p = PixelCentre(px, py);
      // Half-open like Rect::Contains, so two rectangles that share an edge do not both blend the
      // pixels along it.
      if (p.x >= lo.x && p.x < hi.x && p.y >= lo.y && p.y < hi.y) BlendPixel(px, py, c);
    }
}

void SoftwareRenderer::DrawRect(const Vec3& a, const Vec3& b, const Color& c, float width) {
  Vec3 p0(a.x, 0, a.z), p1(b.x, 0, a.z), p2(b.x, 0, b.z), p3(a.x, 0, b.z);
  // Each pixel once, so a translucent outline does not darken its corners.
  float hw = LineHalfWidth(width);
  Vec2 lo(std::min(a.x, b.x) - hw, std::min(a.z, b.z) - hw), hi(std::max(a.x, b.x) + hw, std::max(a.z, b.z) + hw);
  int x0, y0, x1, y1;
  if (!PixelBounds(lo, hi, x0, y0, x1, y1)) return;
  auto segDist = [](Vec2 p, Vec2 s, Vec2 e) {
    Vec2 d = e - s;
    float l2 = glm::dot(d, d);
    // Clamping t limits the distance to the segment rather than its endless line. A side of zero
    // length is treated as a point, avoiding a division by zero.
    float t = l2 > 0 ? Clamp01(glm::dot(p - s, d) / l2) : 0.0f;
    return glm::length(p - (s + d * t));
  };
  Vec2 q[4] = {{p0.x, p0.z}, {p1.x, p1.z}, {p2.x, p2.z}, {p3.x, p3.z}};
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      Vec2 p = PixelCentre(px, py);
      float best = segDist(p, q[0], q[1]);
      for (int i = 1; i < 4; ++i) best = std::min(best, segDist(p, q[i], q[(i + 1) % 4]));
      if (best <= hw) BlendPixel(px, py, c);
    }
}

// Never less than half the larger pixel side, since a thinner line could slip between pixel
// centres and show gaps. With pixels of 0.1 by 0.2, width 0 gives 0.1 and width 1 gives 0.5. A
// negative or non-finite width counts as 0.
float SoftwareRenderer::LineHalfWidth(float width) const {
  Vec2 s = pixelSize();
  float px = 0.5f * std::max(s.x, s.y);
  return std::isfinite(width) && width > 0 ? std::max(width * 0.5f, px) : px;
}

void SoftwareRenderer::DrawLine(const Vec3& a, const Vec3& b, const Color& c, float width) {
  float hw = LineHalfWidth(width);
  Vec2 s(a.x, a.z), e(b.x, b.z);
  Vec2 lo = glm::min(s, e) - Vec2(hw), hi = glm::max(s, e) + Vec2(hw);
  int x0, y0, x1, y1;
  if (!PixelBounds(lo, hi, x0, y0, x1, y1)) return;
  Vec2 d = e - s;
  float l2 = glm::dot(d, d);
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) {
      Vec2 p = PixelCentre(px, py);
      float t = l2 > 0 ? Clamp01(glm::dot(p - s, d) / l2) : 0.0f;
      // Measuring to the nearest point of the segment gives the line round ends that reach hw
      // beyond a and b.
      if (glm::length(p - (s + d * t)) <= hw) BlendPixel(px, py, c);
    }
}

void SoftwareRenderer::FillCircle(const Vec3& centre, float radius, const Color& c) {
  // Written as a negation so that a NaN radius is rejected too.
  if (!(radius > 0)) return;
  Vec2 m(centre.x, centre.z);
  int x0, y0, x1, y1;
  if (!PixelBounds(m - Vec2(radius), m + Vec2(radius), x0, y0, x1, y1)) return;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px)
      if (glm::length(PixelCentre(px, py) - m) <= radius) BlendPixel(px, py, c);
}

// Draws a band centred on the circle: radius 2 with a half width of 0.5 covers distances 1.5 to
// 2.5 from the centre.
void SoftwareRenderer::DrawCircle(const Vec3& centre, float radius, const Color& c, float width) {
  if (!(radius > 0)) return;
  float hw = LineHalfWidth(width);
  Vec2 m(centre.x, centre.z);
  int x0, y0, x1, y1;
  if (!PixelBounds(m - Vec2(radius + hw), m + Vec2(radius + hw), x0, y0, x1, y1)) return;
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px)
      if (std::fabs(glm::length(PixelCentre(px, py) - m) - radius) <= hw) BlendPixel(px, py, c);
}

void SoftwareRenderer::FillConvexPolygon(const std::vector<Vec3>& poly, const Color& c) {
  if (poly.size() < 3) return;
  // Starts inverted so that the first corner replaces both limits.
  Vec2 lo(1e30f), hi(-1e30f);
  for (auto& p : poly) {
    Vec2 px = WorldToPixel(p);
    lo = glm::min(lo, px);
    hi = glm::max(hi, px);
  }
  int w = target().width(), h = target().height();
  int x0 = std::max(0, int(std::floor(lo.x))), x1 = std::min(w, int(std::ceil(hi.x)));
  int y0 = std::max(0, int(std::floor(lo.y))), y1 = std::min(h, int(std::ceil(hi.y)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Vec3 p = PixelToWorld(x, y);
      bool inside = true;
      for (size_t i = 0; i < poly.size() && inside; ++i) {
        const Vec3& a = poly[i];
        const Vec3& b = poly[(i + 1) % poly.size()];
        // The cross product is non-negative when p lies on or to the left of the edge from a to b.
        // For an edge from (0, 0) to (1, 0), the point (0.5, 0.5) gives 0.5 and passes. Corners in
        // clockwise order would make interior points fail.
        inside = (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x) >= 0;
      }
      if (inside) BlendPixel(x, y, c);
    }
}

}  // namespace engine
