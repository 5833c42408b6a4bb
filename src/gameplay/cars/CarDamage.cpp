/*
 * Draws damage by raising the alpha of single pixels in a transparent copy of the damaged picture.
 * A world hit is moved into the decal's space, turned into a pixel and spread over a disc, while
 * an ejection fills an ellipse around its emitter. Hits, ejections and resets pass through
 * EnsureCopy first, because Reveal uses both textures unchecked. They finish with Apply and
 * RebuildSprite, so the renderer gets a sprite of the changed texture. Revealed alpha builds up
 * over hits until ResetDamage clears it.
 */
#include "gameplay/cars/CarDamage.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Sprite.h"

namespace gameplay {

namespace {
// The decal spans 1.2 units of the car's length; a picture without a sprite of its own is laid that size.
constexpr float kDecalLength = 1.2f;

int PixelIndex(float v) {
  // Integer part, as the game reads it; kept finite and in int range.
  if (!std::isfinite(v)) return -1 << 20;
  // The cast cuts toward zero, so -0.3 becomes column 0 and not -1.
  return int(std::clamp(v, -1.0e6f, 1.0e6f));
}
}  // namespace

void CarDamage::Fields(engine::FieldTable<CarDamage>& t) {
  t.field("originalDamageTexture", &CarDamage::originalDamageTexture)
      .field("destroyRenderer", &CarDamage::destroyRenderer)
      .field("sparkPS", &CarDamage::sparkPS)
      .field("WindshieldEjectionPS", &CarDamage::WindshieldEjectionPS);
}

void CarDamage::Awake() {
  // The authored scale must be read before RebuildSprite replaces the sprite it comes from.
  if (destroyRenderer && destroyRenderer->sprite) pixelsPerUnit_ = destroyRenderer->sprite->pixelsPerUnit;
  if (EnsureCopy()) RebuildSprite();
}

bool CarDamage::EnsureCopy() {
  if (!originalDamageTexture || originalDamageTexture->width() <= 0 || originalDamageTexture->height() <= 0)
    return false;
  // Only the size is compared; while it matches, the copy and the damage already on it are kept.
  if (damageTexture && damageTexture->width() == originalDamageTexture->width() &&
      damageTexture->height() == originalDamageTexture->height())
    return true;
  damageTexture = originalDamageTexture->Copy();
  for (auto& px : damageTexture->pixels()) px.a = 0;
  damageTexture->filterMode = engine::FilterMode::Point;
  damageTexture->name = originalDamageTexture->name + " (damage)";
  return true;
}

void CarDamage::RebuildSprite() {
  if (!destroyRenderer || !damageTexture) return;
  // Without an authored sprite, a picture 120 pixels high gets 120 / 1.2 = 100 pixels per unit.
  float ppu = pixelsPerUnit_ > 0 ? pixelsPerUnit_ : float(damageTexture->height()) / kDecalLength;
  destroyRenderer->sprite = engine::Sprite::FromTexture(damageTexture, {0.5f, 0.5f}, ppu);
}

engine::Transform& CarDamage::DecalSpace() {
  return destroyRenderer ? destroyRenderer->transform() : transform();
}

void CarDamage::ResetDamage() {
  if (!EnsureCopy()) return;
  for (auto& px : damageTexture->pixels()) px.a = 0;
  damageTexture->Apply();
  RebuildSprite();
}

engine::Vec2 CarDamage::HitPixel(const engine::Vec3& p, int width, int height) {
  return {float(PixelIndex((p.x + 0.5f) * float(width))),
          float(PixelIndex(((p.z + 0.6f) / -1.2f + 1.0f) * float(height)))};
}

void CarDamage::Reveal(int x, int y, float amount) {
  if (x < 0 || y < 0 || x >= damageTexture->width() || y >= damageTexture->height()) return;
  engine::Color a = originalDamageTexture->GetPixel(x, y);
  engine::Color cur = damageTexture->GetPixel(x, y);
  engine::Color out = a;
  // With picture alpha 0.8, current alpha 0.3 and amount 0.5 the pixel rises to 0.7; the same hit
  // again stops at 0.8.
  out.a = std::min(a.a, cur.a + amount * a.a);
  damageTexture->SetPixel(x, y, out);
}

void CarDamage::ApplyDamage(const engine::Vec3& worldCollisionPoint, float damage) {
  if (!engine::IsFinite(worldCollisionPoint) || !std::isfinite(damage)) {
    engine::LogError("CarDamage on '{0}': a hit with a non-finite point or damage is ignored", gameObject().name());
    return;
  }
  if (sparkPS) {
    sparkPS->transform().SetPosition(worldCollisionPoint);
    sparkPS->rateOverTime = damage * 10.0f;
    sparkPS->Play();
  }
  if (!EnsureCopy()) return;
  engine::Transform& decal = DecalSpace();
  engine::Vec3 out = worldCollisionPoint - decal.position();
  float len = engine::Magnitude(out);
  engine::Vec3 dir = len > 0.00001f ? out / len : engine::Vec3(0.0f);
  // The sample point is pushed 0.2 outward from the decal's centre, so a hit 0.5 away is marked at
  // 0.7. A hit on the centre itself has no direction and stays put.
  engine::Vec3 local = decal.InverseTransformPoint(worldCollisionPoint + dir * 0.2f);
  // Lays the decal's x-y plane into x-z, the plane HitPixel reads; local y arrives as -z.
  engine::Vec3 p = engine::Euler(-90.0f, 0.0f, 0.0f) * local;
  engine::Vec2 c = HitPixel(p, damageTexture->width(), damageTexture->height());
  const int u = int(c.x), v = int(c.y);
  // Damage 20 gives 0.5, so two such hits on a pixel reveal it fully, and damage 40 does it in
  // one.
  const float amount = damage / 10.0f * 0.25f;
  for (int i = -kHitRadius; i <= kHitRadius; ++i)
    for (int j = -kHitRadius; j <= kHitRadius; ++j)
      if (i * i + j * j <= kHitRadius * kHitRadius) Reveal(u + j, v + i, amount);
  damageTexture->Apply();
  RebuildSprite();
}

void CarDamage::EjectionEffect() {
  if (EnsureCopy() && WindshieldEjectionPS) {
    // Where the windshield lies on the decal (its local position when it hangs under the decal).
    engine::Vec3 w = DecalSpace().InverseTransformPoint(WindshieldEjectionPS->transform().position());
    const int width = damageTexture->width(), height = damageTexture->height();
    const int u = PixelIndex((w.x + 0.5f) * float(width));
    // The same row mapping as HitPixel but straight from local y, raised by 0.05, which is 5 rows
    // on a picture 120 high.
    const int v = PixelIndex(((0.6f - (w.y + 0.05f)) / -1.2f + 1.0f) * float(height));
    for (int i = -kWindshieldRows; i <= kWindshieldRows; ++i)
      for (int j = -kWindshieldColumns; j <= kWindshieldColumns; ++j) {
        float ei = float(i) / kWindshieldRows, ej = float(j) / kWindshieldColumns;
        // The offsets are scaled by their half-sizes, which makes the area an ellipse. An amount
        // of 2.5 exceeds what a pixel can need, so one ejection reveals it fully.
        if (ei * ei + ej * ej <= 1.0f) Reveal(u + j, v + i, 2.5f);
      }
    damageTexture->Apply();
    RebuildSprite();
  }
  if (WindshieldEjectionPS) WindshieldEjectionPS->Play();
}

}  // namespace gameplay
