/*
 * Drives the alpha of a screen image with one routine per hit: TriggerDamageEffect works out the
 * peak, stops the running flash and starts a new one. The next peak is built on the image's
 * current alpha, so a hit during a fade carries on from the brightness reached.
 */
#include "gameplay/player/DamageVignette.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Math.h"
#include "platform/engine/Scene.h"

namespace gameplay {

void DamageVignette::Fields(engine::FieldTable<DamageVignette>& t) {
  t.field("vignetteImage", &DamageVignette::vignetteImage)
      .field("fadeInSpeed", &DamageVignette::fadeInSpeed)
      .field("fadeOutSpeed", &DamageVignette::fadeOutSpeed)
      .field("displayDuration", &DamageVignette::displayDuration)
      .field("maxIntensity", &DamageVignette::maxIntensity)
      .field("damageToIntensityRatio", &DamageVignette::damageToIntensityRatio);
}

void DamageVignette::SetAlpha(float a) {
  if (!vignetteImage) return;
  vignetteImage->color.a = a;
}

void DamageVignette::TriggerDamageEffect(float damage) {
  if (!vignetteImage || !std::isfinite(damage)) return;
  float current = vignetteImage->color.a;
  // With the defaults, 2 damage at alpha 0.1 aims for 0.3, while 10 damage is held at the cap of
  // 0.5.
  target_ = std::min(damageToIntensityRatio * damage + current, maxIntensity);
  StopRoutine(fadeRoutine);
  // No routine is started on a hidden or disabled component, though the old one has been stopped
  // by then.
  if (!gameObject().activeInHierarchy() || !enabled()) return;
  fadeRoutine = StartRoutine(Flash(target_));
}

engine::Routine DamageVignette::Flash(float target) {
  // Each loop step reads the image again: it may be gone by the next frame.
  while (vignetteImage && vignetteImage->color.a < target) {
    SetAlpha(engine::MoveTowards(vignetteImage->color.a, target, fadeInSpeed * scene().deltaTime()));
    co_await engine::NextFrame();
  }
  co_await engine::Wait(displayDuration);
  while (vignetteImage && vignetteImage->color.a > 0) {
    SetAlpha(engine::MoveTowards(vignetteImage->color.a, 0.0f, fadeOutSpeed * scene().deltaTime()));
    co_await engine::NextFrame();
  }
}

}  // namespace gameplay
