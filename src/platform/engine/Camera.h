#pragma once
// The top-down camera. It always looks straight down (-y); screen right is
// world +x and screen up world +z, both turned by the object's heading (the
// direction its up axis, or else its forward axis, points in the ground plane).
// A camera object authored with rotation [90, 0, 0] therefore sees the city
// the usual way round, and so does one made in code without a rotation.
//
// Screen points are in pixels, (0, 0) at the lower left, of the client's screen
// (Application::screenWidth x screenHeight); their z is the distance from the
// camera along its view direction (down).
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace engine {

class Scene;

struct Ray {
  Vec3 origin{0.0f};
  Vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// The part of a horizontal plane the camera sees: the camera box.
struct GroundBox {
  Vec3 lowerLeft{0.0f};   // under screen point (0, 0)
  Vec3 upperRight{0.0f};  // under screen point (width, height)
  Vec3 min{0.0f}, max{0.0f};  // bounds of all four screen corners
  Vec3 center() const { return (min + max) * 0.5f; }
  // (width in x, the given height, depth in z), as the game's box sizes are kept.
  Vec3 size(float height) const { return {max.x - min.x, height, max.z - min.z}; }
  // Strict, in x and z only.
  bool Contains(const Vec3& p) const { return p.x > min.x && p.x < max.x && p.z > min.z && p.z < max.z; }
};

class Camera : public Component {
 public:
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view height in world units
  float fieldOfView = 60.0f;      // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
  int depth = 0;
  // Above 0: this size instead of the screen's (a camera that renders into a picture).
  int targetWidth = 0, targetHeight = 0;

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  // View axes in the world.
  Vec3 viewDirection() const { return {0.0f, -1.0f, 0.0f}; }
  Vec3 screenUp() const;
  Vec3 screenRight() const;

  Vec3 ScreenToWorldPoint(const Vec3& screen) const;
  Vec3 WorldToScreenPoint(const Vec3& world) const;
  // Viewport points are 0..1 across the screen.
  Vec3 ViewportToWorldPoint(const Vec3& viewport) const;
  Vec3 WorldToViewportPoint(const Vec3& world) const;
  // From the near plane through the screen point.
  Ray ScreenPointToRay(const Vec2& screen) const;
  Ray ScreenPointToRay(const Vec3& screen) const { return ScreenPointToRay(Vec2(screen.x, screen.y)); }
  // Where the ray through a screen point meets the plane y = planeY; false when it never does.
  bool ScreenPointToGround(const Vec2& screen, Vec3& hit, float planeY = 0.0f) const;

  // The rectangle of the plane y = groundY visible on screen (the camera box).
  GroundBox VisibleGround(float groundY = 0.0f) const;

  // The first active, enabled camera tagged "MainCamera", else the first active, enabled one.
  static Camera* main(const Scene& scene);

  static void Fields(FieldTable<Camera>& t);

 private:
  // Half the view's height and width at a distance along the view direction.
  Vec2 HalfExtent(float distance) const;
};

}  // namespace engine
