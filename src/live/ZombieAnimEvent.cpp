/*
 * Passes animation events on to the linked zombie. OnAnimationEvent compares the function name
 * with two exact strings and ignores other names; without a zombie the calls do nothing.
 */
#include "live/ZombieAnimEvent.h"

#include "live/ZombieNPC.h"

namespace live {

void ZombieAnimEvent::Fields(engine::FieldTable<ZombieAnimEvent>& t) { t.field("zombieNPC", &ZombieAnimEvent::zombieNPC); }

void ZombieAnimEvent::Attack() {
  if (zombieNPC) zombieNPC->Attack();
}

void ZombieAnimEvent::AttackIsStarted() {
  if (zombieNPC) zombieNPC->AttackIsStarted();
}

void ZombieAnimEvent::OnAnimationEvent(const engine::AnimationEvent& e) {
  if (e.functionName == "Attack") Attack();
  else if (e.functionName == "AttackIsStarted") AttackIsStarted();
}

}  // namespace live
