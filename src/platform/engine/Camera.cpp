/*
 * Converts between screen pixels, 0..1 viewport points and world positions for a camera that looks
 * straight down. The screen conversions scale by the pixel size and go through the viewport ones,
 * which share HalfExtent and the screenUp/screenRight axes, so both directions agree. Rays, ground
 * hits and the visible ground box are built on ScreenToWorldPoint.
 */
#include "platform/engine/Camera.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"

namespace engine {

int Camera::pixelWidth() const {
  // Width and height are overridden separately. The last fallback is 1, so divisions by the pixel
  // size stay finite without a client.
  if (targetWidth > 0) return targetWidth;
  Client* c = scene().client();
  return c && c->app().screenWidth > 0 ? c->app().screenWidth : 1;
}

int Camera::pixelHeight() const {
  if (targetHeight > 0) return targetHeight;
  Client* c = scene().client();
  return c && c->app().screenHeight > 0 ? c->app().screenHeight : 1;
}

float Camera::aspect() const { return float(pixelWidth()) / float(pixelHeight()); }

Vec3 Camera::screenUp() const {
  Quat q = transform().rotation();
  Vec3 u = Up(q);
  Vec2 flat(u.x, u.z);
  // An unrotated object has its up axis along world y, which leaves nothing in the ground plane,
  // so its forward axis gives the heading.
  if (glm::length(flat) < 0.01f) {
    Vec3 f = Forward(q);
    flat = Vec2(f.x, f.z);
  }
  float len = glm::length(flat);
  // Written as a negated comparison so that a NaN length also ends in the +z default.
  if (!(len >= 0.01f)) return {0.0f, 0.0f, 1.0f};
  flat /= len;
  return {flat.x, 0.0f, flat.y};
}

Vec3 Camera::screenRight() const {
  Vec3 u = screenUp();
  // Looking down with up along +z, right is +x.
  return {u.z, 0.0f, -u.x};
}

// Orthographic views ignore the distance. In perspective, a 60 degree field of view at distance 10
// gives a half height of 10 * tan(30), about 5.77. The clamp keeps the angle below 180, where the
// tangent of its half would blow up.
Vec2 Camera::HalfExtent(float distance) const {
  float halfH;
  if (orthographic) {
    halfH = orthographicSize;
  } else {
    float fov = Clamp(fieldOfView, 0.01f, 179.0f);
    halfH = distance * std::tan(fov * 0.5f * kDeg2Rad);
  }
  return {halfH * aspect(), halfH};
}

Vec3 Camera::ScreenToWorldPoint(const Vec3& screen) const {
  Vec3 vp(screen.x / float(pixelWidth()), screen.y / float(pixelHeight()), screen.z);
  return ViewportToWorldPoint(vp);
}

Vec3 Camera::ViewportToWorldPoint(const Vec3& vp) const {
  Vec2 half = HalfExtent(vp.z);
  // Maps 0..1 to -1..1 around the view centre: 0.75 lands half of the half extent to the right.
  float x = (vp.x * 2.0f - 1.0f) * half.x;
  float y = (vp.y * 2.0f - 1.0f) * half.y;
  return transform().position() + viewDirection() * vp.z + screenRight() * x + screenUp() * y;
}

Vec3 Camera::WorldToViewportPoint(const Vec3& world) const {
  Vec3 v = world - transform().position();
  float d = glm::dot(v, viewDirection());
  float x = glm::dot(v, screenRight());
  float y = glm::dot(v, screenUp());
  // A point in the camera's own plane has no perspective projection; keep it finite.
  float dd = orthographic ? d : (std::fabs(d) < 1e-6f ? (d < 0 ? -1e-6f : 1e-6f) : d);
  Vec2 half = HalfExtent(dd);
  // A view without extent, such as orthographicSize 0, would divide by zero, so the point is
  // reported at the screen centre with its real depth.
  if (std::fabs(half.x) < 1e-12f || std::fabs(half.y) < 1e-12f) return {0.5f, 0.5f, d};
  return {(x / half.x + 1.0f) * 0.5f, (y / half.y + 1.0f) * 0.5f, d};
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
  Vec3 vp = WorldToViewportPoint(world);
  return {vp.x * float(pixelWidth()), vp.y * float(pixelHeight()), vp.z};
}

Ray Camera::ScreenPointToRay(const Vec2& screen) const {
  Ray r;
  // A near plane of zero would put the origin on the camera itself and leave the perspective ray
  // without a direction.
  float nearD = std::max(nearClipPlane, 1e-4f);
  r.origin = ScreenToWorldPoint(Vec3(screen.x, screen.y, nearD));
  if (orthographic) {
    r.direction = viewDirection();
  } else {
    r.direction = Normalized(r.origin - transform().position());
    if (SqrMagnitude(r.direction) == 0.0f) r.direction = viewDirection();
  }
  return r;
}

bool Camera::ScreenPointToGround(const Vec2& screen, Vec3& hit, float planeY) const {
  Ray r = ScreenPointToRay(screen);
  if (std::fabs(r.direction.y) < 1e-8f) return false;
  float t = (planeY - r.origin.y) / r.direction.y;
  // A negative t means the plane lies behind the ray's origin; the negated test rejects NaN too.
  if (!(t >= 0.0f) || !std::isfinite(t)) return false;
  hit = r.GetPoint(t);
  // Removes rounding error so the hit lies exactly on the plane.
  hit.y = planeY;
  return true;
}

GroundBox Camera::VisibleGround(float groundY) const {
  // The view is vertical, so the height above the plane is also the depth that ScreenToWorldPoint
  // expects.
  float h = std::fabs(transform().position().y - groundY);
  float w = float(pixelWidth()), hh = float(pixelHeight());
  Vec3 corners[4] = {ScreenToWorldPoint(Vec3(0, 0, h)), ScreenToWorldPoint(Vec3(w, hh, h)),
                     ScreenToWorldPoint(Vec3(w, 0, h)), ScreenToWorldPoint(Vec3(0, hh, h))};
  GroundBox b;
  b.lowerLeft = corners[0];
  b.upperRight = corners[1];
  b.min = b.max = corners[0];
  // Two opposite corners are not enough once the camera is turned: at a 45 degree heading with a
  // square view, lower left and upper right share the same z, and only the other two corners give
  // the box its depth.
  for (auto& c : corners) {
    b.min = glm::min(b.min, c);
    b.max = glm::max(b.max, c);
  }
  return b;
}

Camera* Camera::main(const Scene& scene) {
  Camera* first = nullptr;
  for (Camera* c : scene.FindObjectsOfType<Camera>()) {
    if (!c->isActiveAndEnabled()) continue;
    if (c->gameObject().CompareTag("MainCamera")) return c;
    // Remembered only as a fallback; the search goes on because a tagged camera later in the list
    // wins.
    if (!first) first = c;
  }
  return first;
}

void Camera::Fields(FieldTable<Camera>& t) {
  t.field("orthographic", &Camera::orthographic)
      .field("orthographicSize", &Camera::orthographicSize)
      .field("fieldOfView", &Camera::fieldOfView)
      .field("nearClipPlane", &Camera::nearClipPlane)
      .field("farClipPlane", &Camera::farClipPlane)
      .field("backgroundColor", &Camera::backgroundColor)
      .field("depth", &Camera::depth)
      .field("targetWidth", &Camera::targetWidth)
      .field("targetHeight", &Camera::targetHeight)
      .custom("enabled", [](Camera& c, const Json& j, LoadContext& ctx, const std::string& f) {
        // Enabled is set through SetEnabled instead of a member, and a value that fails to read
        // leaves the camera's state alone.
        bool on = true;
        if (!FieldCodec<bool>::Read(j, on, ctx, f)) return false;
        c.SetEnabled(on);
        return true;
      });
}

}  // namespace engine
