#pragma once
// Sits beside a pedestrian's animated sprites and hands their clip events to it.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace gameplay {

class NPCController;

class NPCAnimEventParent : public engine::Component {
 public:
  engine::PartRef<gameplay::NPCController> NPCController;  // the pedestrian it belongs to
  static void Fields(engine::FieldTable<NPCAnimEventParent>& t);

  void StandUpFace();
  void Fleeing();
  void ResetAnim();
  void OnAnimationEvent(const engine::AnimationEvent& e) override;

 protected:
  // Events reach it without frame hooks: no per-frame call for each of a pedestrian's sprites.
  bool IsBehaviour() const override { return false; }
};

}  // namespace gameplay
