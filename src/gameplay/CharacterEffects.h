#pragma once
// What player characters and pedestrians do alike: the blood burst, the bullet
// trail, the health bar's fade and trailing bar, sinking a corpse, the ground
// below the feet and the queries of a shot.
#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ui.h"
#include "platform/physics/QueryFilter.h"
#include "platform/physics/RaycastHit.h"

namespace gameplay {

// A local blood burst at `hit`, turned away from `from`; stronger hits spray faster and denser.
void SpawnBloodBurst(engine::Scene& scene, const engine::TemplateRef& blood, engine::Vec3 from, engine::Vec3 hit,
                     float damage);
// A local trail from where `from` is when it starts to `end`, taking `time` seconds,
// removed `time` seconds after it arrives.
engine::Routine BulletTrail(engine::Component& owner, engine::TemplateRef trail, engine::Ref<engine::Transform> from,
                            engine::Vec3 end, float time);
// The bar shown at full alpha for 3 s, then faded out over 2 s and hidden.
engine::Routine FadeOutBar(engine::Component& owner, engine::Ref<engine::CanvasGroup> group, bool& isFading);
// After `delay`, the trailing bar falls at `speed` fill per second down to the health bar.
engine::Routine SmoothDecreaseBar(engine::Component& owner, engine::Ref<engine::Image> trailing,
                                  engine::Ref<engine::Image> fill, float delay, float speed, float& current);
// Over 0.5 s the owner's object sinks to 0.03 above the ground it measured, keeping its x and z.
engine::Routine SinkToGround(engine::Component& owner, const float& distanceToGround);
// The ground straight below the owner's feet, within 10: the hit and its distance below the feet.
bool RayToGround(engine::Component& owner, physics::RaycastHit& hit, float& distance);
// A query of solid colliders (triggers skipped) on the layers of `mask`, skipping `ignore`'s own.
physics::QueryFilter SolidQuery(uint32_t mask, const engine::GameObject* ignore = nullptr);

}  // namespace gameplay
