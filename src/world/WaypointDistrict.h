#pragma once
#include <array>
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "world/WaypointGroup.h"

namespace world {

// An axis-aligned rectangle on the ground with the waypoint groups inside it.
class WaypointDistrict : public engine::Component {
 public:
  std::vector<engine::Ref<WaypointGroup>> waypointGroups;
  engine::Vec3 upperLeftCoordinate{0.0f};   // the smaller x and the larger z
  engine::Vec3 downerRightCoordinate{0.0f}; // the larger x and the smaller z
  engine::Color colorGizmos = engine::Color::White();

  // upperLeft.x <= x <= downerRight.x and downerRight.z <= z <= upperLeft.z; y is ignored.
  bool Contains(const engine::Vec3& p) const;
  // The outline through the four corners and back to the first, as the editor draws it.
  std::array<engine::Vec3, 5> Outline() const;
  // True when a corner pair was swapped (and has now been put in order).
  bool PutCornersInOrder();

  static void Fields(engine::FieldTable<WaypointDistrict>& t);
};

}  // namespace world
