// A pedestrian leaves the world once its owner's camera has moved on.
#include "gameplay/pedestrians/NPCController.h"
#include "platform/engine/GameObject.h"
#include "platform/net/Client.h"
#include "world/NPCSpawner.h"

namespace gameplay {

bool NPCController::DespawnOutsideYellowBox() {
  world::NPCSpawner* s = spawner.get();
  // Without a spawner there is no box to leave; a box not measured yet holds nothing, so wait for one.
  if (!s || s->yellowBoxSize.x <= 0 || s->yellowBoxSize.z <= 0) return false;
  if (world::NPCSpawner::IsWaypointInBox(transform().position(), s->camPos, s->yellowBoxSize)) return false;
  return net::Client::For(client()).destroy(&gameObject());
}

}  // namespace gameplay
