/*
 * Reads a layer mask from JSON, either as a whole number holding the bits themselves or as a list
 * whose entries are read as layers and OR-ed together. Out is written only when the whole value is
 * good.
 */
#include "platform/physics/LayerMask.h"

#include "platform/engine/Layers.h"

namespace engine {

bool FieldCodec<physics::LayerMask>::Read(const Json& j, physics::LayerMask& out, LoadContext& ctx,
                                          const std::string& f) {
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v < -1 || v > int64_t(0xFFFFFFFFu)) return ctx.Error(f, "layer mask out of range"), false;
    out.value = v == -1 ? 0xFFFFFFFFu : uint32_t(v);  // -1: every layer
    return true;
  }
  if (!j.is_array()) return ctx.Error(f, "expected a list of layer names or a mask number"), false;
  uint32_t mask = 0;
  for (size_t i = 0; i < j.size(); ++i) {
    LayerField l;
    if (!FieldCodec<LayerField>::Read(j[i], l, ctx, f + "[" + std::to_string(i) + "]")) return false;
    // Repeated layers do no harm; layers 0 and 3 give 1 + 8 = 9.
    mask |= 1u << l.value;
  }
  out.value = mask;
  return true;
}

}  // namespace engine
