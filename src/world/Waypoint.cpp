/*
 * Binds a route node's two link lists by name and reads its position from its object's transform.
 */
#include "world/Waypoint.h"

#include "platform/engine/GameObject.h"

namespace world {

void Waypoint::Fields(engine::FieldTable<Waypoint>& t) {
  t.field("nextWaypoints", &Waypoint::nextWaypoints).field("previousWaypoints", &Waypoint::previousWaypoints);
}

engine::Vec3 Waypoint::position() const { return transform().position(); }

}  // namespace world
