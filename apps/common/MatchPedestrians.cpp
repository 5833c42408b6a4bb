#include "MatchPedestrians.h"

#include <algorithm>
#include <cmath>

#include "gameplay/pedestrians/NPCController.h"
#include "platform/engine/Scene.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace citygame {

bool MakePedestrians(engine::Runtime& runtime, int count, engine::Vec3 centre, std::string& error) {
  const int phones = int(runtime.clientCount());
  for (int k = 0; k < count && phones > 0; ++k) {
    engine::Client& c = runtime.client(size_t(k % phones));
    engine::CurrentClientScope scope(c);
    // Every other one stands beyond an end of the row, where shots fly; the rest on a ring.
    engine::Vec3 at;
    if (k % 2 == 0) {
      float side = (k / 2) % 2 == 0 ? 1.0f : -1.0f;
      at = centre + engine::Vec3(side * (3.0f + float(k / 4) * 1.1f), 0, 0.3f * float(k % 3));
    } else {
      float a = float(k) * 2.39996f;  // the golden angle spreads them evenly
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

}  // namespace citygame
