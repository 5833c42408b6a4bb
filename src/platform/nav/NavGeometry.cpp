/*
 * Keeps loose triangles and oriented boxes and flattens them into one list of points, three per
 * triangle. Corners fixes the order of a box's corners, which the face table in AllTriangles
 * depends on. Loose triangles keep the winding they were given, while box faces are wound outward.
 */
#include "platform/nav/NavGeometry.h"

#include <algorithm>

namespace nav {

void NavGeometry::AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
  triangles_.push_back(a);
  triangles_.push_back(b);
  triangles_.push_back(c);
}

void NavGeometry::Corners(const NavBox& b, Vec3 out[8]) {
  int i = 0;
  for (int sx = -1; sx <= 1; sx += 2)
    for (int sy = -1; sy <= 1; sy += 2)
      for (int sz = -1; sz <= 1; sz += 2)
        out[i++] = b.center + b.rotation * Vec3(float(sx) * b.halfExtents.x, float(sy) * b.halfExtents.y,
                                                 float(sz) * b.halfExtents.z);
}

std::vector<Vec3> NavGeometry::AllTriangles() const {
  std::vector<Vec3> out = triangles_;
  // Corner index = (x > 0) * 4 + (y > 0) * 2 + (z > 0), as Corners() lays them out.
  static const int kFaces[6][4] = {
      {0, 1, 3, 2},  // -x
      {4, 6, 7, 5},  // +x
      {0, 4, 5, 1},  // -y
      {2, 3, 7, 6},  // +y
      {0, 2, 6, 4},  // -z
      {1, 5, 7, 3},  // +z
  };
  // Same order as the rows of kFaces, since one index picks both.
  static const Vec3 kNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (const NavBox& b : boxes_) {
    Vec3 c[8];
    Corners(b, c);
    for (int f = 0; f < 6; ++f) {
      Vec3 outward = b.rotation * kNormals[f];
      const int* q = kFaces[f];
      // Wind each triangle so that its normal points out of the box.
      auto emit = [&](const Vec3& p0, const Vec3& p1, const Vec3& p2) {
        // For the +y face of an unrotated unit box the first triangle gives (0,0,1) x (1,0,1) =
        // (0,1,0), which agrees with outward, so its order is kept.
        Vec3 n = glm::cross(p1 - p0, p2 - p0);
        out.push_back(p0);
        if (glm::dot(n, outward) >= 0) {
          out.push_back(p1);
          out.push_back(p2);
        } else {
          out.push_back(p2);
          out.push_back(p1);
        }
      };
      emit(c[q[0]], c[q[1]], c[q[2]]);
      emit(c[q[0]], c[q[2]], c[q[3]]);
    }
  }
  return out;
}

bool NavGeometry::Bounds(Vec3& mn, Vec3& mx) const {
  if (empty()) return false;
  // The bounds start inside out, so the first point sets both. With empty geometry the outputs
  // stay untouched.
  mn = Vec3(std::numeric_limits<float>::max());
  mx = Vec3(-std::numeric_limits<float>::max());
  for (const Vec3& p : triangles_) {
    mn = glm::min(mn, p);
    mx = glm::max(mx, p);
  }
  for (const NavBox& b : boxes_) {
    Vec3 c[8];
    Corners(b, c);
    for (const Vec3& p : c) {
      mn = glm::min(mn, p);
      mx = glm::max(mx, p);
    }
  }
  return true;
}

}  // namespace nav
