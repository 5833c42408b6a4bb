#pragma once
#include <memory>
#include <vector>

#include "platform/nav/NavGeometry.h"
#include "platform/nav/NavTypes.h"

namespace nav {

struct NavMeshData;  // the navigation library's objects, private to this folder

// A built navigation mesh with its queries. Single-threaded, like the scene that owns it.
class NavMesh {
 public:
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Builds a tiled mesh from the geometry and the links. Returns null, with the
  // reason in `report.warnings`, when nothing walkable came out.
  // The tiles of the last few builds are kept for the process, so that the same
  // inputs (a scene loaded by several clients) are built once, and in the user's
  // cache folder by the hash of the input, so that the next run builds nothing
  // (a damaged file is built again; report->tileSource says where they came from).
  static std::unique_ptr<NavMesh> Build(const NavGeometry& geometry, const NavBuildSettings& settings,
                                        const std::vector<OffMeshLinkData>& links, NavBuildReport* report = nullptr);
  // Forgets this process's tiles (the cache folder stays).
  static void ClearBuildCache();

  // The nearest mesh point within maxDistance of source (3D) on an area of the mask.
  bool SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask = kAllAreas) const;
  // A path from start to end; false when the path is invalid.
  bool CalculatePath(const Vec3& start, const Vec3& end, int areaMask, NavMeshPath& path) const;

  // Cost per unit of length of an area (1 by default); for areas 0..15.
  void SetAreaCost(int area, float cost);
  float GetAreaCost(int area) const;

  const NavBuildSettings& settings() const;
  const NavBuildReport& report() const;
  // How far around a point queries look for the mesh when they must place it.
  Vec3 queryExtents() const;

  NavMeshData& data() { return *data_; }
  const NavMeshData& data() const { return *data_; }

 private:
  NavMesh();
  std::unique_ptr<NavMeshData> data_;
};

}  // namespace nav
