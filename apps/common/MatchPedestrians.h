#pragma once
// Pedestrians for a whole match, until the world spawner makes them: a few
// networked pedestrians around a point, owned by the phones in turn, and what
// the match log and hash say of them.
#include <map>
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

// What the pedestrians a phone runs went through during the match, watched frame by frame.
struct PedestrianDeeds {
  int fled = 0;    // took to their heels
  int fell = 0;    // knocked down
  int gotUp = 0;   // back on their feet after a fall
  int turned = 0;  // turned on an attacker
};
class PedestrianTally {
 public:
  void Watch(engine::Runtime& runtime);
  PedestrianDeeds Of(int client) const;

 private:
  std::map<std::pair<int, int>, int> last_;  // (phone, view id) -> state last seen on its owner
  std::map<int, PedestrianDeeds> deeds_;
};

// A phone's part of the match log: its own pedestrians (how many are down), the
// ones it mirrors, and what its own went through.
std::string PedestrianLine(const std::vector<PedestrianState>& peds, int client, const PedestrianDeeds& deeds);

}  // namespace citygame
