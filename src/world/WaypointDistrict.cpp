/*
 * Keeps a ground rectangle given by two opposite corners. The containment test relies on the
 * corners being in order, which PutCornersInOrder establishes; WaypointManager calls it when it
 * wakes.
 */
#include "world/WaypointDistrict.h"

#include <utility>

namespace world {

void WaypointDistrict::Fields(engine::FieldTable<WaypointDistrict>& t) {
  t.field("waypointGroups", &WaypointDistrict::waypointGroups)
      .field("upperLeftCoordinate", &WaypointDistrict::upperLeftCoordinate)
      .field("downerRightCoordinate", &WaypointDistrict::downerRightCoordinate)
      .field("colorGizmos", &WaypointDistrict::colorGizmos);
}

// Edges count as inside, so a point on a border shared by two districts is in both.
bool WaypointDistrict::Contains(const engine::Vec3& p) const {
  return upperLeftCoordinate.x <= p.x && p.x <= downerRightCoordinate.x && downerRightCoordinate.z <= p.z &&
         p.z <= upperLeftCoordinate.z;
}

std::array<engine::Vec3, 5> WaypointDistrict::Outline() const {
  const engine::Vec3& ul = upperLeftCoordinate;
  const engine::Vec3& dr = downerRightCoordinate;
  return {ul, engine::Vec3(dr.x, ul.y, ul.z), dr, engine::Vec3(ul.x, dr.y, dr.z), ul};
}

// Each axis is swapped on its own and y stays put: (5, 0) and (0, 9) in x and z become (0, 9) and
// (5, 0).
bool WaypointDistrict::PutCornersInOrder() {
  bool swapped = false;
  if (upperLeftCoordinate.x > downerRightCoordinate.x) {
    std::swap(upperLeftCoordinate.x, downerRightCoordinate.x);
    swapped = true;
  }
  if (downerRightCoordinate.z > upperLeftCoordinate.z) {
    std::swap(upperLeftCoordinate.z, downerRightCoordinate.z);
    swapped = true;
  }
  return swapped;
}

}  // namespace world
