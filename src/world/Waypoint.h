#pragma once
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace world {

// A node of a route graph; its position is its object's.
class Waypoint : public engine::Component {
 public:
  std::vector<engine::Ref<Waypoint>> nextWaypoints;      // forward along the route; empty at a dead end
  std::vector<engine::Ref<Waypoint>> previousWaypoints;  // backward; empty at a start

  engine::Vec3 position() const;

  static void Fields(engine::FieldTable<Waypoint>& t);
};

}  // namespace world
