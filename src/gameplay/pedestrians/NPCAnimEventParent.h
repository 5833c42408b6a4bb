#pragma once
// Sits beside a pedestrian's animated sprites and hands their clip events to it.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace gameplay {

class NPCController;

class NPCAnimEventParent : public engine::Component {
 public:
  engine::Ref<gameplay::NPCController> NPCController;
  static void Fields(engine::FieldTable<NPCAnimEventParent>& t);

  void StandUpFace();
  void Fleeing();
  void ResetAnim();
  void OnAnimationEvent(const engine::AnimationEvent& e) override;
};

}  // namespace gameplay
