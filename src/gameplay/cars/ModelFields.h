#pragma once
// Readers for the car model's authored values that later steps divide by.
#include <string>

#include "platform/engine/Fields.h"

namespace gameplay {

// A float that must not be `forbidden`: the model's step divides by it (or by its
// distance from `forbidden`), and a zero divisor gives NaN in the body. The loader's
// message names the file, which names the car.
template <class C, class B>
typename engine::FieldTable<C>::Reader NotValueField(float B::*member, float forbidden, const char* why) {
  return [member, forbidden, why](C& obj, const engine::Json& j, engine::LoadContext& ctx, const std::string& f) {
    float v = 0;
    if (!engine::FieldCodec<float>::Read(j, v, ctx, f)) return false;
    if (v == forbidden) return ctx.Error(f, why), false;
    static_cast<B&>(obj).*member = v;
    return true;
  };
}

template <class C, class B>
typename engine::FieldTable<C>::Reader NonZeroField(float B::*member) {
  return NotValueField<C>(member, 0.0f, "must not be 0 (the car model divides by it)");
}

}  // namespace gameplay
