/*
 * Maps body speed to RPM through the current gear, reads torque from a table by RPM, and moves
 * CurrentGear within 0 to 5. The loader's checks on list length and gear range matter because the
 * lookups index both vectors without testing them. Shifts go one gear at a time, by hand or from
 * the RPM.
 */
#include "gameplay/cars/Engine.h"

#include <algorithm>
#include <cmath>

namespace gameplay {

namespace {

// A list of exactly n entries, or a clear error: the gearbox indexes them blindly.
template <class T>
engine::FieldTable<Engine>::Reader ExactList(std::vector<T> Engine::*member, size_t n) {
  return [member, n](Engine& e, const engine::Json& j, engine::LoadContext& ctx, const std::string& f) {
    std::vector<T> v;
    if (!engine::FieldCodec<std::vector<T>>::Read(j, v, ctx, f)) return false;
    if (v.size() != n) {
      ctx.Error(f, "expected exactly " + std::to_string(n) + " entries, got " + std::to_string(v.size()));
      return false;
    }
    e.*member = std::move(v);
    return true;
  };
}

}  // namespace

void Engine::Fields(engine::FieldTable<Engine>& t) {
  t.custom("TorqueCurve", ExactList(&Engine::TorqueCurve, kCurvePoints))
      .custom("GearRatios", ExactList(&Engine::GearRatios, kRatios))
      .field("audioSource", &Engine::audioSource)
      .custom("CurrentGear", [](Engine& e, const engine::Json& j, engine::LoadContext& ctx, const std::string& f) {
        int g = 0;
        if (!engine::FieldCodec<int>::Read(j, g, ctx, f)) return false;
        if (g < 0 || g >= kGears) return ctx.Error(f, "a gear is 0..5"), false;
        e.CurrentGear = g;
        return true;
      });
}

float Engine::GetRPM(float bodySpeed) const {
  // With the default ratios a speed of 1 in gear 5 gives about 475 RPM (143.24 * 0.79 * 4.2); in
  // gear 0 it gives about 3489, which clamps to 1000.
  float rpm = bodySpeed * 15.0f / 0.10471976f * (GearRatio() * EffectiveGearRatio());
  return std::clamp(rpm, 0.0f, kMaxRpm);
}

// The negated comparison also catches NaN, which therefore cannot reach the cast to int.
float Engine::GetTorque(float rpm) const {
  // From 700 RPM up the curve holds its 600 RPM value.
  if (!(rpm < 700.0f)) return float(TorqueCurve[6]) / 2.5f;
  // RPM 250 gives k = 2 and a half-way blend: 130 and 168 on the default curve, so 149. Capping k
  // at 6 keeps k + 1 on the last of the 8 points.
  int k = rpm < 100.0f ? 0 : int(std::floor(rpm / 100.0f));
  k = std::clamp(k, 0, 6);
  float a = float(TorqueCurve[size_t(k)]) / 2.5f;
  float b = float(TorqueCurve[size_t(k) + 1]) / 2.5f;
  return a + engine::Clamp01((rpm - 100.0f * float(k)) / 100.0f) * (b - a);
}

void Engine::UpdateAutomaticTransmission(float bodySpeed) {
  float rpm = GetRPM(bodySpeed);
  // The gap between the thresholds stops hunting: 620 RPM in gear 4 becomes about 306 in gear 5,
  // still above 300.
  if (rpm > 620.0f && CurrentGear <= 4)
    ++CurrentGear;
  else if (rpm < 300.0f && CurrentGear >= 1)
    --CurrentGear;
  // Holds the RPM from before any shift made above.
  rpmCheck = rpm;
  if (audioSource) audioSource->pitch = 1.0f + 4.0f * engine::Clamp01(rpm / 800.0f);
}

void Engine::ShiftUp() { CurrentGear = std::min(CurrentGear + 1, kGears - 1); }
void Engine::ShiftDown() { CurrentGear = std::max(CurrentGear - 1, 0); }

}  // namespace gameplay
