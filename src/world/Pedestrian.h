#pragma once
// What the world needs of a pedestrian: the registries and the spawner keep
// pedestrians, and the pedestrian itself lives in the gameplay layer above.
#include "platform/engine/Math.h"
#include "platform/net/CallbacksComponent.h"

namespace engine {
class GameObject;
}

namespace world {

class NPCSpawner;

class Pedestrian : public net::CallbacksComponent {
 public:
  // Thrown out of a hijacked car: it targets `target` and is thrown forward, facing by `rotation`.
  virtual void FallForwardTest(engine::Quat rotation, engine::GameObject* target) = 0;
  // Handed out again by a pool: it takes this spawner and looks for its closest waypoint afresh.
  virtual void Reactivated(NPCSpawner* spawner) = 0;
};

}  // namespace world
