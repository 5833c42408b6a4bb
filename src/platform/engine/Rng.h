#pragma once
#include <cstdint>

#include "platform/engine/Math.h"

namespace engine {

// One seeded generator per client; the same seed gives the same numbers on every
// machine (no standard-library distributions, whose results vary by library).
class Rng {
 public:
  explicit Rng(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t NextU64();
  uint32_t NextU32() { return uint32_t(NextU64() >> 32); }
  // [0, 1)
  double NextDouble() { return double(NextU64() >> 11) * (1.0 / 9007199254740992.0); }
  // [minInclusive, maxExclusive); returns min when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // [min, max]
  float Range(float min, float max);
  float Value() { return float(NextDouble()); }
  Vec2 InsideUnitCircle();
  Vec3 InsideUnitSphere();
  Vec3 OnUnitSphere();

 private:
  uint64_t s_[4];
};

}  // namespace engine
