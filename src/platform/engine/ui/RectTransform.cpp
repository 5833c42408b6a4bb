/*
 * Converts a screen point to widget units, writing the result only on success.
 */
#include "platform/engine/ui/RectTransform.h"

#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Transform.h"

namespace engine {

bool ScreenPointToLocalPointInRectangle(const Component& widget, Vec2 screen, const Camera* camera, Vec2& local) {
  const Transform& t = widget.transform();
  // Without a camera, screen pixels serve directly as world x and y.
  Vec3 world(screen.x, screen.y, 0.0f);
  if (camera) {
    // Onto the widget's plane through the camera.
    Ray r = camera->ScreenPointToRay(screen);
    Vec3 n = t.forward();
    float denom = glm::dot(n, r.direction);
    // The ray runs parallel to the plane.
    if (std::fabs(denom) < 1e-8f) return false;
    // Ray parameter of the hit: a plane 10 ahead along n with denom 0.5 gives 20.
    float d = glm::dot(t.position() - r.origin, n) / denom;
    if (!std::isfinite(d)) return false;
    world = r.GetPoint(d);
  }
  Vec3 p = t.InverseTransformPoint(world);
  if (!IsFinite(p)) return false;
  local = Vec2(p.x, p.y);
  return true;
}

}  // namespace engine
