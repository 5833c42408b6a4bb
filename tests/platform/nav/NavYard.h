#pragma once
// The yard the navigation tests walk: its geometry, tile settings and link.
#include <cmath>

#include "platform/engine/Math.h"
#include "platform/nav/NavMesh.h"

namespace navtest {

using engine::QuatIdentity;
using engine::Vec3;
using namespace nav;


// A 40 x 40 yard with a wall across its middle, a platform 1.5 high in one
// corner and an island beyond a 10-wide gap.
//
//   z
//   ^      +---+ platform (7..13, 7..13), top 1.5
//   |   |  +---+
//   |   |  wall x = 0, z -8..8, 3 high
//   +---|-----------> x          island x 30..40
inline NavGeometry Yard() {
  NavGeometry g;
  g.AddBox({{0, -0.5f, 0}, QuatIdentity(), {20, 0.5f, 20}, "ground"});
  g.AddBox({{0, 1.5f, 0}, QuatIdentity(), {0.5f, 1.5f, 8}, "wall"});
  g.AddBox({{10, 0.75f, 10}, QuatIdentity(), {3, 0.75f, 3}, "platform"});
  g.AddBox({{35, -0.5f, 0}, QuatIdentity(), {5, 0.5f, 5}, "island"});
  return g;
}

inline NavBuildSettings SmallTiles() {
  NavBuildSettings s;
  s.tileSize = 64;  // several tiles, so paths and links cross tile borders
  return s;
}

inline OffMeshLinkData PlatformLink(float cost = -1, float z = 10) {
  OffMeshLinkData l;
  l.start = {5, 0, z};
  l.end = {8.5f, 1.5f, z};
  l.width = 1;
  l.bidirectional = true;
  l.costModifier = cost;
  l.name = "ramp";
  return l;
}

inline float FlatDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace navtest
