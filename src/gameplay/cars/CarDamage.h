#pragma once
// The damage decal of a car: a run-time copy of the car's damaged picture whose
// alpha reveals the damage around each hit and on the windshield.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Texture2D.h"

namespace gameplay {

class CarDamage : public engine::Component {
 public:
  engine::TexturePtr originalDamageTexture;  // the damaged picture (authored)
  engine::TexturePtr damageTexture;          // run-time copy; alpha 0 = untouched
  engine::PartRef<engine::SpriteRenderer> destroyRenderer;
  engine::PartRef<engine::ParticleSystem> sparkPS;
  engine::PartRef<engine::ParticleSystem> WindshieldEjectionPS;  // its position on the decal marks the windshield

  static constexpr int kHitRadius = 5;
  static constexpr int kWindshieldRows = 4, kWindshieldColumns = 10;

  void Awake() override;

  void ResetDamage();
  void ApplyDamage(const engine::Vec3& worldCollisionPoint, float damage);
  void EjectionEffect();

  // The pixel under a point of the decal's plane; (column, row), either may lie off the picture.
  static engine::Vec2 HitPixel(const engine::Vec3& decalPoint, int width, int height);

  static void Fields(engine::FieldTable<CarDamage>& t);

 private:
  // Builds the copy when it is missing or no longer matches the picture.
  bool EnsureCopy();
  // Raises one pixel's revealed alpha by `amount` x the picture's alpha, never past the picture's.
  void Reveal(int x, int y, float amount);
  void RebuildSprite();
  // The decal's own space (its renderer's object; this one without a renderer): its
  // local x -0.5..0.5 spans the picture's width and y -0.6..0.6 its height.
  engine::Transform& DecalSpace();
  float pixelsPerUnit_ = 0;
};

}  // namespace gameplay
