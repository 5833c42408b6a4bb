#pragma once
#include <cstdint>

namespace physics {

// Which layers touch which; symmetric. Queries ignore it (they have masks).
class CollisionMatrix {
 public:
  CollisionMatrix();  // everything collides
  // The game's own table, which every new physics world starts from.
  static const CollisionMatrix& Game();

  bool Collides(int a, int b) const;
  void SetIgnore(int a, int b, bool ignore);
  // Layers that layer `a` collides with.
  uint32_t MaskOf(int a) const { return (a >= 0 && a < 32) ? rows_[a] : 0; }
  // Whether any layer of mask a collides with any layer of mask b.
  bool AnyCollides(uint32_t a, uint32_t b) const;

  bool operator==(const CollisionMatrix&) const = default;

 private:
  uint32_t rows_[32];
};

}  // namespace physics
