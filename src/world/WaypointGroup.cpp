/*
 * Binds the group's waypoint list by name for the field table.
 */
#include "world/WaypointGroup.h"

namespace world {

void WaypointGroup::Fields(engine::FieldTable<WaypointGroup>& t) { t.field("waypoints", &WaypointGroup::waypoints); }

}  // namespace world
