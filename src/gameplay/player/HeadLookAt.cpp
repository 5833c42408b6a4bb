/*
 * Trigger callbacks record which object to face, and Update turns this one a little further each
 * frame toward the yaw that GoalRotation works out from it.
 */
#include "gameplay/player/HeadLookAt.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/Collider.h"

namespace gameplay {

void HeadLookAt::Fields(engine::FieldTable<HeadLookAt>& t) { (void)t; }

void HeadLookAt::Start() { initialRotation = transform().rotation(); }

void HeadLookAt::Update() { Turn(scene().deltaTime()); }

engine::Quat HeadLookAt::GoalRotation() const {
  if (!closestMovingObject) return initialRotation;
  engine::Vec3 dir = closestMovingObject->transform().position() - transform().position();
  if (!engine::IsFinite(dir)) return initialRotation;
  float aim = std::atan2(dir.x, dir.z) * 180.0f / float(M_PI);
  // atan2 counts from +z toward +x, so a target along +x gives 90 and one along -x gives -90,
  // which becomes 270 here.
  if (aim < 0) aim += 360.0f;
  float yaw = transform().eulerAngles().y;
  float d = aim - yaw;
  while (d > 360.0f) d -= 360.0f;
  while (d < -360.0f) d += 360.0f;
  // With an aim of 200 and a yaw of 90 the difference of 110 is cut to 90, and the goal becomes
  // 180.
  d = engine::Clamp(d, -90.0f, 90.0f);
  float goal = engine::Clamp(yaw + d, 90.0f, 270.0f);
  return engine::Euler(0.0f, goal, 0.0f);
}

void HeadLookAt::Turn(float frameTime) {
  if (!(frameTime > 0) || !std::isfinite(frameTime)) return;
  transform().SetRotation(engine::Slerp(transform().rotation(), GoalRotation(), frameTime * 5.0f));
}

void HeadLookAt::OnTriggerStay(physics::Collider& other) {
  engine::GameObject& go = other.gameObject();
  engine::Transform* root = transform().root();
  // Skips the root object of this hierarchy, so the head does not start tracking its own body.
  if (root && &go == &root->gameObject()) return;
  if (go.layer() == engine::Layers::NameToLayer("Build")) return;
  closestMovingObject = &go;
}

void HeadLookAt::OnTriggerExit(physics::Collider&) { closestMovingObject = nullptr; }

}  // namespace gameplay
