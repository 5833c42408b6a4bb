#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/Fields.h"

namespace physics {

// An authored set of layers: a list of layer names or numbers (["Build", "Car"]),
// or the bit mask as a whole number.
struct LayerMask {
  uint32_t value = 0;
  bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
  operator uint32_t() const { return value; }
};

}  // namespace physics

namespace engine {
template <>
struct FieldCodec<physics::LayerMask> {
  static bool Read(const Json& j, physics::LayerMask& out, LoadContext& ctx, const std::string& f);
};
}  // namespace engine
