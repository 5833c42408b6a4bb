#pragma once
// Sits on the character's animated sprites and hands their clip events to the
// character: the end of a climb, the stand-up phases and the melee blow.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace gameplay {

class PlayerController;

class AnimEventParent : public engine::Component {
 public:
  engine::Ref<PlayerController> playerController;
  static void Fields(engine::FieldTable<AnimEventParent>& t);

  void FinishGrab();
  void StandUpFace();
  void ResetAnim();
  void Shoot();
  void OnAnimationEvent(const engine::AnimationEvent& e) override;
};

}  // namespace gameplay
