#pragma once
// Private to src/platform/nav: the navigation library's objects behind NavMesh.
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "platform/nav/NavMesh.h"

namespace nav {

// Detour areas 0..15 are ours; links with their own cost get areas from 16 up.
constexpr int kFirstCostArea = kMaxAreas;
constexpr int kMaxPathPolys = 1024;
constexpr int kMaxQueryNodes = 8192;

struct NavMeshData {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  float areaCost[DT_MAX_AREAS];
  NavBuildSettings settings;
  NavBuildReport report;
  std::vector<OffMeshLinkData> links;  // as given to the build, by index (the connection's user id)

  NavMeshData();
  ~NavMeshData();
  NavMeshData(const NavMeshData&) = delete;
  NavMeshData& operator=(const NavMeshData&) = delete;

  // Polygons whose area is in the mask, at the current costs.
  dtQueryFilter Filter(int areaMask) const;
  Vec3 Extents() const;
  // The polygon nearest to p within the half extents, or 0.
  dtPolyRef Nearest(const Vec3& p, const Vec3& halfExtents, const dtQueryFilter& filter, Vec3* nearest) const;
  // The public area (0..15) of a polygon, from its flags.
  int PublicArea(dtPolyRef ref) const;
};

inline Vec3 ToVec(const float* p) { return Vec3(p[0], p[1], p[2]); }
inline void ToArr(const Vec3& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace nav
