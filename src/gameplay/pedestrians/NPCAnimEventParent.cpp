/*
 * Turns named animation events into state changes on the pedestrian's controller, ignoring other
 * names and doing nothing while no controller is set.
 */
#include "gameplay/pedestrians/NPCAnimEventParent.h"

#include "gameplay/pedestrians/NPCController.h"

namespace gameplay {

void NPCAnimEventParent::Fields(engine::FieldTable<NPCAnimEventParent>& t) {
  t.field("NPCController", &NPCAnimEventParent::NPCController);
}

void NPCAnimEventParent::StandUpFace() {
  if (NPCController) NPCController->ChangeState(NPCController::NPCState::GettingUp);
}
void NPCAnimEventParent::Fleeing() {
  if (NPCController) NPCController->ChangeState(NPCController::NPCState::Fleeing);
}
void NPCAnimEventParent::ResetAnim() {
  if (!NPCController) return;
  // Goes first: it clears the fall flags and shows the corpus and legs before SetState chooses
  // what the pedestrian does next.
  NPCController->ResetAnim();
  NPCController->SetState();
}

void NPCAnimEventParent::OnAnimationEvent(const engine::AnimationEvent& e) {
  if (e.functionName == "StandUpFace") StandUpFace();
  else if (e.functionName == "Fleeing") Fleeing();
  else if (e.functionName == "ResetAnim") ResetAnim();
}

}  // namespace gameplay
