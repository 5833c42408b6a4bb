/*
 * Relays animation clip events, which arrive by name, to the linked player controller, and does
 * nothing while none is linked.
 */
#include "gameplay/player/AnimEventParent.h"

#include "gameplay/player/PlayerController.h"

namespace gameplay {

void AnimEventParent::Fields(engine::FieldTable<AnimEventParent>& t) {
  t.field("playerController", &AnimEventParent::playerController);
}

void AnimEventParent::FinishGrab() {
  if (playerController) playerController->FinishGrab();
}
void AnimEventParent::StandUpFace() {
  if (playerController) playerController->StandUpFace();
}
void AnimEventParent::ResetAnim() {
  if (playerController) playerController->ResetAnim();
}
void AnimEventParent::Shoot() {
  if (playerController) playerController->StartShootCoroutine();
}

// The names must match the clip's event text exactly, case included; an unknown one is dropped
// silently. Shoot ends up in a differently named method, StartShootCoroutine.
void AnimEventParent::OnAnimationEvent(const engine::AnimationEvent& e) {
  if (e.functionName == "FinishGrab") FinishGrab();
  else if (e.functionName == "StandUpFace") StandUpFace();
  else if (e.functionName == "ResetAnim") ResetAnim();
  else if (e.functionName == "Shoot") Shoot();
}

}  // namespace gameplay
