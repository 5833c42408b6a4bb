#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/RefList.h"

namespace world {

// The traffic cars this client spawned and has not yet disabled. Entries are the cars' controller components.
class CarNPCManager : public engine::Component {
 public:
  engine::RefList<engine::Component> CarControllersList;

  int CountCars() const { return CarControllersList.Count(); }

  static void Fields(engine::FieldTable<CarNPCManager>& t);
};

}  // namespace world
