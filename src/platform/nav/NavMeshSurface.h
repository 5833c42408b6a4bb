#pragma once
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/nav/NavTypes.h"

namespace nav {

// Marks a scene as navigable: at scene load its navigation mesh is built from
// the static boxes on `layers` with these agent settings.
class NavMeshSurface : public engine::Component {
 public:
  float agentRadius = 0.3f;
  float agentHeight = 1.8f;
  float agentSlope = 45.0f;
  float agentClimb = 0.4f;
  float voxelSize = 0.2f;
  int tileSize = 128;
  float minRegionArea = 2.0f;
  std::vector<engine::LayerField> layers;  // empty: "Default", "Build" and "Ground"

  NavBuildSettings Settings() const;
  uint32_t LayerMask() const;
  // Builds (or rebuilds) the scene's mesh now.
  bool BuildNavMesh();

  void Awake() override;

  static void Fields(engine::FieldTable<NavMeshSurface>& t);
};

}  // namespace nav
