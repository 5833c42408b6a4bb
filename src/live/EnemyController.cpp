/*
 * Steers a navigation agent toward a player object by setting its destination anew on each update,
 * once Start has found the agent on the same object.
 */
#include "live/EnemyController.h"

#include "platform/engine/GameObject.h"
#include "platform/nav/NavMeshAgent.h"

namespace live {

void EnemyController::Fields(engine::FieldTable<EnemyController>& t) { t.field("player", &EnemyController::player); }

void EnemyController::Start() { nmAgent = GetComponent<nav::NavMeshAgent>(); }

void EnemyController::Update() {
  if (nmAgent && player && nmAgent->isActiveAndEnabled() && nmAgent->isOnNavMesh())
    nmAgent->SetDestination(player->transform().position());
}

}  // namespace live
