/*
 * Animates one popup from elapsed time, then destroys it. Start fixes a straight path from the
 * spawn point; Update advances elapsedTime and derives position, size and alpha from it. Because
 * Start reads lifetime and moveSpeed once, a creator has to set both before it runs.
 */
#include "live/TikTokLiveGiftUnit.h"

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"

namespace live {

void TikTokLiveGiftUnit::Fields(engine::FieldTable<TikTokLiveGiftUnit>& t) {
  t.field("textName", &TikTokLiveGiftUnit::textName)
      .field("textCount", &TikTokLiveGiftUnit::textCount)
      .field("meshRenderer", &TikTokLiveGiftUnit::meshRenderer)
      .field("lifetime", &TikTokLiveGiftUnit::lifetime)
      .field("startSize", &TikTokLiveGiftUnit::startSize)
      .field("endSize", &TikTokLiveGiftUnit::endSize)
      .field("startAlpha", &TikTokLiveGiftUnit::startAlpha)
      .field("endAlpha", &TikTokLiveGiftUnit::endAlpha)
      .field("moveSpeed", &TikTokLiveGiftUnit::moveSpeed)
      .field("fadeDuration", &TikTokLiveGiftUnit::fadeDuration);
}

void TikTokLiveGiftUnit::Start() {
  startPosition = transform().position();
  auto& rng = client().rng();
  float r1 = rng.Range(-0.64f, 0.64f), r2 = rng.Range(-0.64f, 0.64f);
  // The rise is speed times lifetime, 1 * 3 = 3 units with the defaults, so the popup arrives just
  // as its life ends. The random x and z offsets spread popups born at the same point.
  targetPosition = startPosition + engine::Vec3(r1, moveSpeed * lifetime, r2);
}

float TikTokLiveGiftUnit::SizeNow() const {
  // Growth has two stages: from zero to startSize during fadeDuration, then on to endSize. With
  // the defaults, the size is 0.25 at 0.05 s, 0.5 at 0.1 s and 1.0 at 1.55 s. The zero tests avoid
  // a division by zero and jump to the stage's end.
  if (elapsedTime <= fadeDuration) return startSize * engine::Clamp01(fadeDuration > 0 ? elapsedTime / fadeDuration : 1);
  float span = lifetime - fadeDuration;
  return startSize + (endSize - startSize) * engine::Clamp01(span > 0 ? (elapsedTime - fadeDuration) / span : 1);
}

float TikTokLiveGiftUnit::AlphaNow() const {
  // The fade fills the last fadeDuration seconds: with the defaults it starts at 2.9 s and alpha
  // is 0.5 at 2.95 s.
  float from = lifetime - fadeDuration;
  if (elapsedTime < from) return startAlpha;
  float t = fadeDuration > 0 ? (elapsedTime - from) / fadeDuration : 1;
  return startAlpha + (endAlpha - startAlpha) * engine::Clamp01(t);
}

void TikTokLiveGiftUnit::Update() {
  // Tested before time advances, so the final pose is set in one update and the object goes in the
  // next.
  if (elapsedTime >= lifetime) {
    scene().Destroy(&gameObject());
    return;
  }
  elapsedTime += scene().deltaTime();
  float t = engine::Clamp01(lifetime > 0 ? elapsedTime / lifetime : 1);
  transform().SetPosition(startPosition + (targetPosition - startPosition) * t);
  transform().SetLocalScale(engine::Vec3(SizeNow()));
  if (elapsedTime >= lifetime - fadeDuration) ApplyAlpha(AlphaNow());
}

void TikTokLiveGiftUnit::ApplyAlpha(float alpha) {
  if (textName) textName->color.a = alpha;
  if (textCount) textCount->color.a = alpha;
  if (meshRenderer && meshRenderer->material) {
    // The colour is read back first so that only its alpha changes.
    engine::Color c = meshRenderer->material->color();
    c.a = alpha;
    meshRenderer->material->SetMainColor(c);
  }
}

}  // namespace live
