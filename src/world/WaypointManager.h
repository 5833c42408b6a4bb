#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "world/WaypointDistrict.h"

namespace world {

// One route graph (pedestrians or traffic): its districts, their groups and waypoints.
// The index of a district in `districts` is the district index.
class WaypointManager : public engine::Component {
 public:
  std::vector<engine::Ref<WaypointDistrict>> districts;

  // The waypoint nearest to the position (squared 3D distance), visiting districts,
  // groups and waypoints in list order; on a tie the first visited wins. With no
  // waypoint at all: (null, no value).
  std::pair<Waypoint*, std::optional<int>> FindClosestWaypoint(const engine::Vec3& position) const;
  // The first district in list order whose rectangle holds the position (borders included), else -1.
  int GetDistrictIndex(const engine::Vec3& position) const;

  // Null for an index outside the list or a missing district.
  WaypointDistrict* District(int index) const;
  // Every waypoint of the graph once, in visiting order.
  std::vector<Waypoint*> AllWaypoints() const;

  // Checks the authored graph: warns, naming the object, about missing entries,
  // links to nothing or to the waypoint itself (dropped) and swapped district
  // corners (put in order). Runs when the manager first becomes active.
  void CheckGraph();

  void Awake() override;

  static void Fields(engine::FieldTable<WaypointManager>& t);
};

}  // namespace world
