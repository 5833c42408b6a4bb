#pragma once
// A bare chaser: heads for `player` every frame. Kept beside the zombie; the
// match makes none.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace nav {
class NavMeshAgent;
}

namespace live {

class EnemyController : public engine::Component {
 public:
  engine::Ref<nav::NavMeshAgent> nmAgent;
  engine::Ref<engine::GameObject> player;
  static void Fields(engine::FieldTable<EnemyController>& t);

  void Start() override;
  void Update() override;
};

}  // namespace live
