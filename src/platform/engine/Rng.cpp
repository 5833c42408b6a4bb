/*
 * Expands one seed into four state words and derives every draw from NextU64. Points in the circle
 * and sphere are drawn from the enclosing box until one falls inside, so the raw numbers used per
 * call vary, and a changed call shifts all later results.
 */
#include "platform/engine/Rng.h"

namespace engine {

static uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

void Rng::Seed(uint64_t seed) {
  // SplitMix advances x on each call, so the four words differ and cannot all be zero, a state
  // xoshiro would never leave.
  uint64_t x = seed;
  for (auto& s : s_) s = SplitMix(x);
}

uint64_t Rng::NextU64() {  // xoshiro256**
  uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

int Rng::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // Widened first, since the span of two ints can exceed the int range.
  uint64_t span = uint64_t(int64_t(maxExclusive) - int64_t(minInclusive));
  // Rejection keeps the draw uniform.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t r;
  // limit is a multiple of span. For a span of 6 the top 4 raw values are redrawn, as they would
  // favour the low remainders.
  do r = NextU64();
  while (r >= limit);
  return int(int64_t(minInclusive) + int64_t(r % span));
}

float Rng::Range(float min, float max) {
  if (max <= min) return min;
  return min + float(NextDouble()) * (max - min);
}

Vec2 Rng::InsideUnitCircle() {
  for (;;) {
    Vec2 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vec3 Rng::InsideUnitSphere() {
  for (;;) {
    Vec3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vec3 Rng::OnUnitSphere() {
  for (;;) {
    Vec3 p = InsideUnitSphere();
    float m = glm::length(p);
    // Very short vectors are redrawn, since their direction is imprecise and a zero length cannot
    // be divided by.
    if (m > 1e-3f) return p / m;
  }
}

}  // namespace engine
