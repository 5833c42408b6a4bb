/*
 * Builds, decomposes and compares rotations, and steps values towards targets. Public angles are
 * in degrees; degenerate vectors get explicit fallbacks.
 */
#include "platform/engine/Math.h"

#include <algorithm>

namespace engine {

Quat AngleAxis(float deg, const Vec3& axis) { return glm::angleAxis(deg * kDeg2Rad, Normalized(axis)); }

Quat Euler(float xDeg, float yDeg, float zDeg) {
  return AngleAxis(yDeg, Vec3(0, 1, 0)) * AngleAxis(xDeg, Vec3(1, 0, 0)) * AngleAxis(zDeg, Vec3(0, 0, 1));
}

static float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  // Adding 360 to a tiny negative angle can round to exactly 360, which becomes 0.
  if (a >= 360.0f) a -= 360.0f;
  return a;
}

Vec3 EulerAngles(const Quat& qIn) {
  // Decompose R = Ry * Rx * Rz.
  Quat q = glm::normalize(qIn);
  glm::mat3 m = glm::mat3_cast(q);
  // m[col][row]
  float sx = -m[2][1];
  // Rounding can push the sine past 1, where asin gives NaN.
  sx = std::clamp(sx, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  // Near x = 90 or -90, y and z turn about the same axis, so z becomes 0 and y takes it all:
  // Euler(90, 30, 10) reads back as about (90, 20, 0).
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return Vec3(Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg));
}

Quat LookRotation(const Vec3& forwardIn, const Vec3& upIn) {
  Vec3 f = Normalized(forwardIn);
  if (SqrMagnitude(f) < 1e-10f) return QuatIdentity();
  Vec3 r = glm::cross(upIn, f);
  // An up that is zero or parallel to forward gives no right vector, so other axes are tried.
  if (SqrMagnitude(r) < 1e-10f) r = glm::cross(Vec3(1, 0, 0), f);
  if (SqrMagnitude(r) < 1e-10f) r = glm::cross(Vec3(0, 0, 1), f);
  r = Normalized(r);
  Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);
  return glm::normalize(glm::quat_cast(m));
}

float MoveTowards(float current, float target, float maxDelta) {
  // Returning the target itself avoids overshoot: 2 towards 10 by 3 gives 5, and 9 gives 10.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
  Vec3 d = target - current;
  float len = glm::length(d);
  if (len <= maxDelta || len == 0.0f) return target;
  return current + d / len * maxDelta;
}

float Angle(const Vec3& from, const Vec3& to) {
  float denom = std::sqrt(SqrMagnitude(from) * SqrMagnitude(to));
  if (denom < 1e-15f) return 0.0f;
  // Keeps rounding from taking acos out of its domain.
  float d = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(d) * kRad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
  float a = Angle(from, to);
  // From x to y around z gives 90, from y to x -90; opposite vectors give 180.
  float s = glm::dot(axis, glm::cross(from, to));
  return s < 0 ? -a : a;
}

Quat Slerp(const Quat& a, const Quat& b, float t) { return glm::slerp(a, b, Clamp01(t)); }

}  // namespace engine
