#pragma once
// Plain values of the navigation layer; no navigation library type shows here.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/Math.h"

namespace nav {

using engine::Quat;
using engine::Vec3;

// Areas 0..15; an area mask has bit `area` set for each area it lets through.
// Ground is area 0, so a mask of 1 walks the ground only.
constexpr int kWalkableArea = 0;
constexpr int kMaxAreas = 16;
constexpr int kAllAreas = -1;

enum class NavMeshPathStatus {
  PathComplete,  // ends on the polygon of the requested end
  PathPartial,   // ends as close to the end as the mesh allows
  PathInvalid,   // no path at all (start or end off the mesh)
};
const char* ToString(NavMeshPathStatus s);

struct NavMeshHit {
  Vec3 position{0.0f};
  float distance = std::numeric_limits<float>::infinity();
  int mask = 0;  // area bit of the polygon that was hit
  bool hit = false;
};

struct NavMeshPath {
  std::vector<Vec3> corners;
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
  void Clear() {
    corners.clear();
    status = NavMeshPathStatus::PathInvalid;
  }
  float Length() const;
};

// One off-mesh connection in world space.
struct OffMeshLinkData {
  Vec3 start{0.0f};
  Vec3 end{0.0f};
  float width = 1.0f;           // ends snap to the mesh within width / 2
  bool bidirectional = true;
  float costModifier = -1.0f;   // < 0: the area's cost; otherwise the cost per unit of length
  int area = kWalkableArea;
  std::string name;             // for messages
};

// Recast settings; lengths in world units, the slope in degrees.
struct NavBuildSettings {
  float agentRadius = 0.3f;
  float agentHeight = 1.8f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;
  float cellSize = 0.2f;
  float cellHeight = 0.1f;
  int tileSize = 128;           // cells per tile side
  float minRegionArea = 2.0f;   // islands smaller than this (square units) are dropped
  float mergeRegionArea = 8.0f;
  float maxEdgeLength = 12.0f;
  float maxSimplificationError = 1.3f;
  float detailSampleDistance = 6.0f;
  float detailSampleMaxError = 1.0f;
};

// Where a build's tiles came from.
enum class NavTileSource {
  Built,        // built now
  Process,      // an earlier build of the same input in this process
  CacheFolder,  // kept in the user's cache folder by an earlier run
};

// What a build produced.
struct NavBuildReport {
  int tiles = 0;
  int polygons = 0;
  int links = 0;          // off-mesh links stored in the mesh
  int droppedLinks = 0;   // links whose start is not on any tile
  NavTileSource tileSource = NavTileSource::Built;
  std::vector<std::string> warnings;
};

}  // namespace nav
