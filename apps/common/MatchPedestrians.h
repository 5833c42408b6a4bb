#pragma once
// Pedestrians for a whole match, until the world spawner makes them: a few
// networked pedestrians around a point, owned by the phones in turn, and what
// the match log and hash say of them.
#include <string>
#include <vector>

#include "platform/engine/Client.h"
#include "platform/engine/Math.h"

namespace citygame {

// One copy of a pedestrian on one phone.
struct PedestrianState {
  int client = 0;
  int viewId = 0;
  bool owner = false;
  engine::Vec3 position{0.0f};
  int state = 0;  // NPCController::NPCState
  float health = 0;
  bool dead = false;
};

// `count` pedestrians on the navigation mesh around `centre` (half of them on the
// line through it along x, where the row's shots fly), pedestrian k owned by phone
// k mod the phone count. False with `error` when one could not be made.
bool MakePedestrians(engine::Runtime& runtime, int count, engine::Vec3 centre, std::string& error);
// Every pedestrian copy on every phone, by phone, then by view id.
std::vector<PedestrianState> PedestrianStates(engine::Runtime& runtime);

}  // namespace citygame
