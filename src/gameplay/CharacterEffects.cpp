/*
 * Short-lived effects and ground queries shared by characters, written as free functions that keep
 * no state of their own. The routines run on a frame at a time, and an object they change through
 * a Ref is tested again after each wait, since it may be gone by then. `isFading` and `current`
 * report progress into the caller's variables, which must outlive the routine. RayToGround gets
 * its filter from SolidQuery.
 */
#include "gameplay/CharacterEffects.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

void SpawnBloodBurst(engine::Scene& scene, const engine::TemplateRef& blood, engine::Vec3 from, engine::Vec3 hit,
                     float damage) {
  if (blood.empty() || !engine::IsFinite(hit) || !std::isfinite(damage)) return;
  // The angle around the vertical axis, with z negated. A shot along +x gives 0 and a final roll
  // of 90; one along +z gives -90 and a roll of 0.
  float a = std::atan2(-(hit.z - from.z), hit.x - from.x) * engine::kRad2Deg;
  engine::GameObject* go = scene.Instantiate(blood.name, hit, engine::Euler(-90.0f, 0.0f, a + 90.0f));
  if (!go) return;
  if (auto* ps = go->GetComponent<engine::ParticleSystem>()) {
    // Speed peaks at damage 25, density at 100. Damage 25 gives a top speed of 10 and a rate of
    // about 159; damage 1 or less gives 1 and 50.
    float t1 = engine::Clamp01((damage - 1) / 24.0f), t2 = engine::Clamp01((damage - 1) / 99.0f);
    ps->startSpeedMin = 0;
    ps->startSpeedMax = 1 + 9 * t1;
    ps->rateOverTime = 50 + 450 * t2;
    ps->Play();
  }
}

engine::Routine BulletTrail(engine::Component& owner, engine::TemplateRef trailTemplate,
                            engine::Ref<engine::Transform> from, engine::Vec3 end, float time) {
  if (!from) co_return;
  engine::Scene& scene = owner.scene();
  engine::Vec3 start = from->position();
  engine::GameObject* go = scene.Instantiate(trailTemplate.name, start, engine::QuatIdentity());
  if (!go) co_return;
  engine::Ref<engine::GameObject> trail(go);
  // `time` divides the frame time below and is also the delay of the removal, so it must be above
  // zero.
  if (time <= 0) time = 0.1f;
  float t = 0;
  while (t < 1 && trail) {
    trail->transform().SetPosition(engine::Lerp(start, end, t));
    t += scene.deltaTime() / time;
    co_await engine::NextFrame();
  }
  if (!trail) co_return;
  // The loop leaves once t reaches 1 without having placed the trail there, so the end point is
  // set here.
  trail->transform().SetPosition(end);
  scene.Destroy(trail.get(), time);
}

engine::Routine FadeOutBar(engine::Component& owner, engine::Ref<engine::CanvasGroup> group, bool& isFading) {
  isFading = true;
  if (group) {
    group->gameObject().SetActive(true);
    group->alpha = 1;
  }
  co_await engine::Wait(3.0f);
  float elapsed = 0;
  while (elapsed < 2.0f) {
    elapsed += owner.scene().deltaTime();
    if (group) group->alpha = 1 - engine::Clamp01(elapsed / 2.0f);
    co_await engine::NextFrame();
  }
  if (group) {
    group->alpha = 0;
    group->gameObject().SetActive(false);
  }
  isFading = false;
}

engine::Routine SmoothDecreaseBar(engine::Component& owner, engine::Ref<engine::Image> trailing,
                                  engine::Ref<engine::Image> fill, float delay, float speed, float& current) {
  co_await engine::Wait(delay);
  if (!trailing || !fill) co_return;
  current = trailing->fillAmount;
  // The fill is read anew each frame, so a further hit during the fall lengthens it. From 0.8 down
  // to 0.5 at speed 0.2 takes 1.5 s. If the fill rises above `current`, the loop ends and the
  // trailing bar jumps up to it.
  while (trailing && fill && current > fill->fillAmount) {
    current -= speed * owner.scene().deltaTime();
    trailing->SetFillAmount(current);
    co_await engine::NextFrame();
  }
  if (trailing && fill) trailing->SetFillAmount(fill->fillAmount);
}

engine::Routine SinkToGround(engine::Component& owner, const float& distanceToGround) {
  engine::Transform& tr = owner.transform();
  float h = tr.position().y;
  // Taken once, when the routine first runs: at height 1.2 with the ground 1.0 below, the target
  // is 0.23. Later changes of `distanceToGround` have no effect.
  float to = h - distanceToGround + 0.03f;
  float t = 0;
  while (t < 0.5f) {
    t += owner.scene().deltaTime();
    engine::Vec3 p = tr.position();
    tr.SetPosition({p.x, engine::Lerp(h, to, t / 0.5f), p.z});
    co_await engine::NextFrame();
  }
  engine::Vec3 p = tr.position();
  tr.SetPosition({p.x, to, p.z});
}

bool RayToGround(engine::Component& owner, physics::RaycastHit& hit, float& distance) {
  // The ray starts a little above the feet, so ground we stand on is not started inside.
  constexpr float kLift = 0.1f;
  engine::Vec3 origin = owner.transform().position() + engine::Vec3(0, kLift, 0);
  if (!physics::PhysicsWorld::Of(owner.scene())
           .Raycast(origin, engine::Vec3(0, -1, 0), hit, 10.0f + kLift, SolidQuery(physics::kAllLayers, &owner.gameObject())))
    return false;
  // A hit 0.35 along the ray is 0.25 below the feet. Ground reaching above the feet, hit at 0.05,
  // counts as 0 and not as a negative distance. On a miss `distance` keeps its old value.
  distance = std::max(0.0f, hit.distance - kLift);
  return true;
}

physics::QueryFilter SolidQuery(uint32_t mask, const engine::GameObject* ignore) {
  physics::QueryFilter f;
  f.layerMask = mask;
  f.triggers = physics::QueryTriggers::Ignore;
  f.ignore = ignore;
  return f;
}

}  // namespace gameplay
