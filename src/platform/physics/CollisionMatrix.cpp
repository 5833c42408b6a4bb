#include "platform/physics/CollisionMatrix.h"

namespace physics {

CollisionMatrix::CollisionMatrix() {
  for (auto& r : rows_) r = 0xFFFFFFFFu;
}

const CollisionMatrix& CollisionMatrix::Game() {
  // Every layer of the game collides with every other; a pair to keep apart
  // goes here with SetIgnore.
  static const CollisionMatrix m = [] {
    CollisionMatrix t;
    return t;
  }();
  return m;
}

bool CollisionMatrix::Collides(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (rows_[a] >> b) & 1u;
}

void CollisionMatrix::SetIgnore(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  if (ignore) {
    rows_[a] &= ~(1u << b);
    rows_[b] &= ~(1u << a);
  } else {
    rows_[a] |= 1u << b;
    rows_[b] |= 1u << a;
  }
}

bool CollisionMatrix::AnyCollides(uint32_t a, uint32_t b) const {
  for (int i = 0; i < 32 && a; ++i, a >>= 1)
    if ((a & 1u) && (rows_[i] & b)) return true;
  return false;
}

}  // namespace physics
