#pragma once
#include <string>
#include <vector>

#include "platform/nav/NavTypes.h"

namespace nav {

// A solid oriented box in world space.
struct NavBox {
  Vec3 center{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 halfExtents{0.5f};
  std::string name;  // for messages
};

// The static geometry a mesh is built from: solid boxes and loose triangles.
// Boxes are solid: nothing can stand inside one, only on its top.
class NavGeometry {
 public:
  void AddBox(const NavBox& box) { boxes_.push_back(box); }
  void AddBox(const Vec3& center, const Vec3& halfExtents, const Quat& rotation = Quat(1, 0, 0, 0)) {
    boxes_.push_back({center, rotation, halfExtents, ""});
  }
  // One-sided: the walkable side is where (b - a) x (c - a) points.
  void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c);

  const std::vector<NavBox>& boxes() const { return boxes_; }
  const std::vector<Vec3>& triangles() const { return triangles_; }  // three per triangle
  bool empty() const { return boxes_.empty() && triangles_.empty(); }

  // Every triangle, boxes included, as (a, b, c) with the walkable side up.
  std::vector<Vec3> AllTriangles() const;
  // False when the geometry is empty.
  bool Bounds(Vec3& min, Vec3& max) const;
  // The eight corners of a box.
  static void Corners(const NavBox& b, Vec3 out[8]);

 private:
  std::vector<NavBox> boxes_;
  std::vector<Vec3> triangles_;
};

}  // namespace nav
