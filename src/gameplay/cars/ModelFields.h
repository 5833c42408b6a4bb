#pragma once
// Readers for the car model's authored values that later steps divide by.
#include <string>

#include "platform/engine/Fields.h"

namespace gameplay {

// A float that must not be zero: it divides the model's step, and a zero gives
// NaN in the body. The loader's message names the file, which names the car.
template <class C, class B>
typename engine::FieldTable<C>::Reader NonZeroField(float B::*member) {
  return [member](C& obj, const engine::Json& j, engine::LoadContext& ctx, const std::string& f) {
    float v = 0;
    if (!engine::FieldCodec<float>::Read(j, v, ctx, f)) return false;
    if (v == 0.0f) return ctx.Error(f, "must not be 0 (the car model divides by it)"), false;
    static_cast<B&>(obj).*member = v;
    return true;
  };
}

}  // namespace gameplay
