#pragma once
// The red screen edge that flashes on the owner's screen when its character is
// hurt: fades in to an alpha that grows with the damage, holds, fades out.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"

namespace gameplay {

class DamageVignette : public engine::Component {
 public:
  engine::Ref<engine::Image> vignetteImage;  // set at spawn on the owner's character
  float fadeInSpeed = 1, fadeOutSpeed = 1;    // alpha per second
  float displayDuration = 0.5f;
  float maxIntensity = 0.5f;
  float damageToIntensityRatio = 0.1f;  // alpha per point of damage
  engine::RoutineHandle fadeRoutine;

  static void Fields(engine::FieldTable<DamageVignette>& t);

  void TriggerDamageEffect(float damage);
  // The alpha the running flash climbs to.
  float targetAlpha() const { return target_; }

 private:
  engine::Routine Flash(float target);
  void SetAlpha(float a);
  float target_ = 0;
};

}  // namespace gameplay
