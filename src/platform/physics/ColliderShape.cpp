/*
 * Builds world-space boxes, spheres and capsules from colliders and answers geometric queries on
 * them. MakeWorldShape applies pose and scale once, so the queries work on the finished shape
 * without going back to the collider. Boxes are handled by rotating the point or ray into the
 * box's frame, capsules as a segment with a radius around it. Raycast calls Contains first, and
 * its formulas need a direction of unit length.
 */
#include "platform/physics/ColliderShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/SphereCollider.h"

namespace physics {

using engine::Vec3;
using Kind = Collider::Kind;

namespace {

Vec3 AxisVector(int axis) {
  Vec3 v(0.0f);
  v[axis] = 1.0f;
  return v;
}

Vec3 ClosestOnSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
  Vec3 ab = b - a;
  float len2 = glm::dot(ab, ab);
  // A capsule no longer than its diameter has both ends at one point; dividing by len2 would then
  // give NaN.
  if (len2 <= 0) return a;
  float t = std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

// Nearest t >= 0 where the ray enters the sphere, when the origin is outside it.
bool RaySphere(const Vec3& o, const Vec3& d, const Vec3& c, float r, float& t) {
  Vec3 m = o - c;
  float b = glm::dot(m, d);
  float cc = glm::dot(m, m) - r * r;
  // The origin is outside and the ray points away from the centre.
  if (cc >= 0 && b > 0) return false;
  float disc = b * b - cc;
  if (disc < 0) return false;
  // The nearer root. From 5 units before the centre of a sphere of radius 1, b is -5, cc is 24 and
  // disc is 1, so t is 4.
  t = -b - std::sqrt(disc);
  if (t < 0) t = 0;
  return true;
}

}  // namespace

void ColliderShape::Segment(Vec3& a, Vec3& b) const {
  Vec3 axisWorld = rotation * AxisVector(axis);
  a = center - axisWorld * halfSegment;
  b = center + axisWorld * halfSegment;
}

Vec3 ColliderShape::ClosestPoint(const Vec3& p) const {
  switch (kind) {
    case Kind::Sphere: {
      Vec3 d = p - center;
      float len = glm::length(d);
      // Returning here also keeps a point at the centre, where len is 0, away from the division.
      if (len <= radius) return p;
      return center + d * (radius / len);
    }
    case Kind::Box: {
      // In the box's frame the nearest point is a clamp per axis: with half extents of 1, (3, 0.5,
      // 0) becomes (1, 0.5, 0). An unchanged point was inside.
      Vec3 local = glm::inverse(rotation) * (p - center);
      Vec3 clamped = glm::clamp(local, -halfExtents, halfExtents);
      if (clamped == local) return p;
      return center + rotation * clamped;
    }
    case Kind::Capsule: {
      Vec3 a, b;
      Segment(a, b);
      Vec3 s = ClosestOnSegment(a, b, p);
      Vec3 d = p - s;
      float len = glm::length(d);
      if (len <= radius) return p;
      return s + d * (radius / len);
    }
  }
  return p;
}

bool ColliderShape::Contains(const Vec3& p) const {
  switch (kind) {
    case Kind::Sphere:
      return glm::length2(p - center) < radius * radius;
    case Kind::Box: {
      Vec3 local = glm::inverse(rotation) * (p - center);
      return std::fabs(local.x) < halfExtents.x && std::fabs(local.y) < halfExtents.y &&
             std::fabs(local.z) < halfExtents.z;
    }
    case Kind::Capsule: {
      Vec3 a, b;
      Segment(a, b);
      return glm::length2(p - ClosestOnSegment(a, b, p)) < radius * radius;
    }
  }
  return false;
}

bool ColliderShape::Raycast(const Vec3& o, const Vec3& d, float maxDistance, float& distance, Vec3& normal) const {
  if (Contains(o)) return false;
  switch (kind) {
    case Kind::Sphere: {
      float t;
      if (!RaySphere(o, d, center, radius, t) || t > maxDistance) return false;
      distance = t;
      normal = engine::Normalized(o + d * t - center);
      return true;
    }
    case Kind::Box: {
      engine::Quat inv = glm::inverse(rotation);
      Vec3 lo = inv * (o - center);
      Vec3 ld = inv * d;
      // tmin is the latest entry into the three pairs of faces and tmax the earliest exit; the ray
      // misses once tmin passes tmax. With h = 1, a start at -5 and direction 1, one axis gives 4
      // and 6.
      float tmin = -std::numeric_limits<float>::infinity();
      float tmax = std::numeric_limits<float>::infinity();
      int hitAxis = -1;
      float hitSign = 0;
      for (int i = 0; i < 3; ++i) {
        float h = halfExtents[i];
        // A ray parallel to these faces never crosses them, so it either runs between them
        // throughout or misses; this also avoids dividing by zero.
        if (std::fabs(ld[i]) < 1e-12f) {
          if (lo[i] < -h || lo[i] > h) return false;
          continue;
        }
        float t1 = (-h - lo[i]) / ld[i];
        float t2 = (h - lo[i]) / ld[i];
        float tn = std::min(t1, t2), tf = std::max(t1, t2);
        if (tn > tmin) {
          tmin = tn;
          hitAxis = i;
          // The normal faces against the ray: moving along +x it enters through the -x face.
          hitSign = ld[i] > 0 ? -1.0f : 1.0f;
        }
        tmax = std::min(tmax, tf);
        if (tmin > tmax) return false;
      }
      // Starting inside (or on a face, heading out) is no hit.
      if (hitAxis < 0 || tmax < 0 || tmin < 0 || tmin > maxDistance) return false;
      Vec3 n(0.0f);
      n[hitAxis] = hitSign;
      distance = tmin;
      normal = rotation * n;
      return true;
    }
    case Kind::Capsule: {
      Vec3 a, b;
      Segment(a, b);
      float best = std::numeric_limits<float>::infinity();
      Vec3 ba = b - a;
      float baba = glm::dot(ba, ba);
      if (baba > 1e-12f) {
        // The side: the infinite cylinder around the segment, kept between the caps.
        Vec3 oa = o - a;
        float bard = glm::dot(ba, d), baoa = glm::dot(ba, oa);
        // The squared part of ba across the ray. Near 0 the ray runs along the axis and can enter
        // only through a cap.
        float A = baba - bard * bard;
        if (A > 1e-9f) {
          float B = baba * glm::dot(d, oa) - baoa * bard;
          float C = baba * glm::dot(oa, oa) - baoa * baoa - radius * radius * baba;
          float h = B * B - A * C;
          if (h >= 0) {
            float t = (-B - std::sqrt(h)) / A;
            float y = baoa + t * bard;
            // y runs from 0 at a to baba at b; hits outside that range are left to the caps.
            if (t >= 0 && y > 0 && y < baba) best = t;
          }
        }
      }
      float t;
      // Each cap is tested as a whole sphere. The half buried in the side cannot be reached before
      // the side itself, so the minimum is the true entry.
      if (RaySphere(o, d, a, radius, t)) best = std::min(best, t);
      if (RaySphere(o, d, b, radius, t)) best = std::min(best, t);
      if (!(best <= maxDistance)) return false;
      Vec3 p = o + d * best;
      distance = best;
      normal = engine::Normalized(p - ClosestOnSegment(a, b, p));
      return true;
    }
  }
  return false;
}

void ColliderShape::Bounds(Vec3& mn, Vec3& mx) const {
  Vec3 ext(0.0f);
  switch (kind) {
    case Kind::Sphere:
      ext = Vec3(radius);
      break;
    case Kind::Box: {
      glm::mat3 m = glm::mat3_cast(rotation);
      // Column j of m is the box's axis j in world space, so the reach along each world axis sums
      // all three. Half extents of 1 turned 45 degrees about z reach about 1.414 in x and y.
      for (int i = 0; i < 3; ++i)
        ext[i] = std::fabs(m[0][i]) * halfExtents.x + std::fabs(m[1][i]) * halfExtents.y +
                 std::fabs(m[2][i]) * halfExtents.z;
      break;
    }
    case Kind::Capsule: {
      Vec3 axisWorld = rotation * AxisVector(axis);
      ext = glm::abs(axisWorld) * halfSegment + Vec3(radius);
      break;
    }
  }
  mn = center - ext;
  mx = center + ext;
}

ColliderShape MakeWorldShape(const Collider& c, const Vec3& pos, const engine::Quat& rot, const Vec3& scale) {
  ColliderShape s;
  s.kind = c.kind();
  s.center = pos + rot * (scale * c.center());
  s.rotation = rot;
  Vec3 as = glm::abs(scale);
  // The casts below rely on kind() matching the collider's real class.
  switch (s.kind) {
    case Kind::Box:
      s.halfExtents = glm::abs(static_cast<const BoxCollider&>(c).size() * scale) * 0.5f;
      break;
    case Kind::Sphere:
      // A sphere stays a sphere under uneven scale by taking the largest factor: radius 0.5 at
      // scale (1, 2, 3) becomes 1.5.
      s.radius = std::fabs(static_cast<const SphereCollider&>(c).radius()) * std::max({as.x, as.y, as.z});
      break;
    case Kind::Capsule: {
      auto& cap = static_cast<const CapsuleCollider&>(c);
      int axis = cap.direction();
      if (axis < 0 || axis > 2) axis = 1;
      float radial = 0;
      for (int i = 0; i < 3; ++i)
        if (i != axis) radial = std::max(radial, as[i]);
      s.axis = axis;
      s.radius = std::fabs(cap.radius()) * radial;
      // Raising the height to the diameter keeps halfSegment from going negative. Radius 0.5 and
      // height 2 along y at scale (1, 2, 3) give radius 1.5, height 4 and halfSegment 0.5.
      float height = std::max(std::fabs(cap.height()) * as[axis], 2.0f * s.radius);
      s.halfSegment = height * 0.5f - s.radius;
      break;
    }
  }
  return s;
}

}  // namespace physics
