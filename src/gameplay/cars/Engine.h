#pragma once
#include <vector>

#include "platform/engine/Audio.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"

namespace gameplay {

// The car's engine and its automatic six-gear box.
class Engine : public engine::Component {
 public:
  static constexpr int kGears = 6;
  static constexpr float kMaxRpm = 1000.0f;
  static constexpr size_t kCurvePoints = 8;
  static constexpr size_t kRatios = 7;

  std::vector<int> TorqueCurve{100, 280, 325, 420, 460, 340, 300, 100};  // at 0, 100, ... 700 RPM; exactly 8
  std::vector<float> GearRatios{5.8f, 4.5f, 3.74f, 2.8f, 1.6f, 0.79f, 4.2f};  // six gears, then the final drive; exactly 7
  engine::PartRef<engine::AudioSource> audioSource;
  float rpmCheck = 0;
  int CurrentGear = 0;

  float GearRatio() const { return GearRatios[size_t(CurrentGear)]; }
  float EffectiveGearRatio() const { return GearRatios[6]; }
  // RPM from the body's speed in the current gear, 0..1000.
  float GetRPM(float bodySpeed) const;
  float GetTorque(float rpm) const;
  float GetTorqueAtSpeed(float bodySpeed) const { return GetTorque(GetRPM(bodySpeed)); }
  // At most one shift per call; the sound's pitch follows the RPM.
  void UpdateAutomaticTransmission(float bodySpeed);
  void ShiftUp();
  void ShiftDown();
  void Shift1() { CurrentGear = 0; }

  static void Fields(engine::FieldTable<Engine>& t);
};

}  // namespace gameplay
