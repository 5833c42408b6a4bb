#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/RefList.h"

namespace world {

// This client's pedestrians. Entries are the pedestrians' controller components.
class NPCManager : public engine::Component {
 public:
  engine::RefList<engine::Component> NPCControllersList;
  engine::Ref<engine::GameObject> spawner;  // the object of the scene's world spawner

  int CountNpc() const { return NPCControllersList.Count(); }

  static void Fields(engine::FieldTable<NPCManager>& t);
};

}  // namespace world
