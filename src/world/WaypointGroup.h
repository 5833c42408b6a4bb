#pragma once
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "world/Waypoint.h"

namespace world {

// The waypoints of one route or block.
class WaypointGroup : public engine::Component {
 public:
  std::vector<engine::Ref<Waypoint>> waypoints;

  static void Fields(engine::FieldTable<WaypointGroup>& t);
};

}  // namespace world
