#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/RefList.h"
#include "world/Pedestrian.h"

namespace world {

// This client's pedestrians.
class NPCManager : public engine::Component {
 public:
  engine::RefList<Pedestrian> NPCControllersList;
  engine::Ref<engine::GameObject> spawner;  // the object of the scene's world spawner

  int CountNpc() const { return NPCControllersList.Count(); }

  static void Fields(engine::FieldTable<NPCManager>& t);
};

}  // namespace world
