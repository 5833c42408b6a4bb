#pragma once
// Sits beside a zombie's animated sprite and hands its attack clip's events to the zombie.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace live {

class ZombieNPC;

class ZombieAnimEvent : public engine::Component {
 public:
  engine::Ref<live::ZombieNPC> zombieNPC;
  static void Fields(engine::FieldTable<ZombieAnimEvent>& t);

  void Attack();
  void AttackIsStarted();
  void OnAnimationEvent(const engine::AnimationEvent& e) override;
};

}  // namespace live
