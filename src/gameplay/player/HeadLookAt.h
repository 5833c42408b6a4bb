#pragma once
// Turns an object (a head) toward whatever last stayed in its trigger, at most
// a quarter turn from where it faces and never beyond yaw 90..270; back to its
// starting rotation when nothing is there.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace gameplay {

class HeadLookAt : public engine::Component {
 public:
  engine::Ref<engine::GameObject> closestMovingObject;
  engine::Quat initialRotation = engine::QuatIdentity();

  static void Fields(engine::FieldTable<HeadLookAt>& t);

  void Start() override;
  void Update() override;
  void OnTriggerStay(physics::Collider& other) override;
  void OnTriggerExit(physics::Collider& other) override;

  // The rotation the head turns toward this frame.
  engine::Quat GoalRotation() const;
  void Turn(float frameTime);
};

}  // namespace gameplay
