/*
 * Places networked pedestrians around a point and reports on them during a match. MakePedestrians
 * creates them through the phones in turn. PedestrianStates takes a snapshot of every copy, and
 * PedestrianTally::Watch compares successive snapshots to count what each owner's pedestrians went
 * through. PedestrianLine joins one snapshot with one phone's counts into the log text.
 */
#include "MatchPedestrians.h"

#include <algorithm>
#include <cmath>

#include "gameplay/pedestrians/NPCController.h"
#include "platform/engine/Scene.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace citygame {

// Stops at the first failure and leaves the pedestrians already made in place. With no phones it
// makes none and returns true.
bool MakePedestrians(engine::Runtime& runtime, int count, engine::Vec3 centre, std::string& error) {
  const int phones = int(runtime.clientCount());
  for (int k = 0; k < count && phones > 0; ++k) {
    engine::Client& c = runtime.client(size_t(k % phones));
    engine::CurrentClientScope scope(c);
    // Every other one stands beyond an end of the row, where shots fly; the rest on a ring.
    engine::Vec3 at;
    if (k % 2 == 0) {
      // Pairs alternate sides and each further pair stands 1.1 farther out: k 0 and 2 are at +3.0
      // and -3.0 along x, k 4 and 6 at +4.1 and -4.1. The small z offset keeps them from standing
      // in one exact line.
      float side = (k / 2) % 2 == 0 ? 1.0f : -1.0f;
      at = centre + engine::Vec3(side * (3.0f + float(k / 4) * 1.1f), 0, 0.3f * float(k % 3));
    } else {
      float a = float(k) * 2.39996f;  // the golden angle spreads them evenly
      // Odd k cycle through radii 4.5, 6.5, 3.5, 5.5 and 7.5.
      float r = 3.5f + float(k % 5);
      at = centre + engine::Vec3(std::cos(a) * r, 0, std::sin(a) * r);
    }
    nav::NavMeshHit hit;
    if (!nav::NavMeshSystem::SamplePosition(c.scene(), at, hit, 4.0f)) {
      error = "no walkable ground for pedestrian " + std::to_string(k + 1);
      return false;
    }
    if (!net::Client::For(c).instantiate("NPC", hit.position, engine::QuatIdentity())) {
      error = "the pedestrian template 'NPC' could not be made";
      return false;
    }
  }
  return true;
}

std::vector<PedestrianState> PedestrianStates(engine::Runtime& runtime) {
  std::vector<PedestrianState> out;
  for (size_t i = 0; i < runtime.clientCount(); ++i) {
    std::vector<PedestrianState> phone;
    for (auto* n : runtime.client(i).scene().FindObjectsOfType<gameplay::NPCController>(true)) {
      PedestrianState s;
      s.client = int(i);
      // A pedestrian without a view is kept under id 0, unlike in ZombieStates.
      s.viewId = n->view() ? n->view()->id() : 0;
      s.owner = n->isOwner();
      s.position = n->transform().position();
      s.state = int(n->currentState);
      s.health = n->health;
      s.dead = n->_isDead;
      phone.push_back(s);
    }
    std::sort(phone.begin(), phone.end(), [](auto& a, auto& b) { return a.viewId < b.viewId; });
    out.insert(out.end(), phone.begin(), phone.end());
  }
  return out;
}

// Call it every frame: it sees only the state at each call, so one entered and left between two
// calls is not counted. Mirrored copies are skipped, so each deed is counted on the owner alone.
void PedestrianTally::Watch(engine::Runtime& runtime) {
  using S = gameplay::NPCController::NPCState;
  for (const PedestrianState& p : PedestrianStates(runtime)) {
    if (!p.owner) continue;
    auto [it, fresh] = last_.try_emplace({p.client, p.viewId}, p.state);
    const S was = S(it->second), now = S(p.state);
    it->second = p.state;
    // The first sighting only sets the starting state, and staying in a state counts nothing.
    if (fresh || was == now) continue;
    PedestrianDeeds& d = deeds_[p.client];
    if (now == S::Fleeing) ++d.fled;
    if (now == S::Falling) ++d.fell;
    if (now == S::Chasing) ++d.turned;
    // Judged by the state being left, so one change can count twice: from GettingUp to Fleeing
    // adds to both gotUp and fled.
    if (was == S::GettingUp && !p.dead) ++d.gotUp;
  }
}

PedestrianDeeds PedestrianTally::Of(int client) const {
  auto it = deeds_.find(client);
  return it == deeds_.end() ? PedestrianDeeds{} : it->second;
}

std::string PedestrianLine(const std::vector<PedestrianState>& peds, int client, const PedestrianDeeds& deeds) {
  using S = gameplay::NPCController::NPCState;
  int own = 0, seen = 0, down = 0;
  for (const auto& p : peds) {
    if (p.client != client) continue;
    (p.owner ? own : seen) += 1;
    // Down covers the dead, the falling and those getting up, among the phone's own only; it is a
    // part of own, not an addition to it.
    if (p.owner && (p.dead || p.state == int(S::Falling) || p.state == int(S::GettingUp))) ++down;
  }
  return "pedestrians " + std::to_string(own) + " own (" + std::to_string(down) + " down), " + std::to_string(seen) +
         " seen, " + std::to_string(deeds.fled) + " fled, " + std::to_string(deeds.fell) + " fell, " +
         std::to_string(deeds.gotUp) + " got up, " + std::to_string(deeds.turned) + " turned";
}

}  // namespace citygame
