/*
 * Turns the surface's fields into the settings and layer mask that a mesh build takes.
 * BuildNavMesh hands the surface itself to the scene's NavMeshSystem, which calls Settings and
 * LayerMask on it, so edits to the fields take effect at the next build.
 */
#include "platform/nav/NavMeshSurface.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Scene.h"
#include "platform/nav/NavMeshSystem.h"

namespace nav {

void NavMeshSurface::Fields(engine::FieldTable<NavMeshSurface>& t) {
  t.field("agentRadius", &NavMeshSurface::agentRadius)
      .field("agentHeight", &NavMeshSurface::agentHeight)
      .field("agentSlope", &NavMeshSurface::agentSlope)
      .field("agentClimb", &NavMeshSurface::agentClimb)
      .field("voxelSize", &NavMeshSurface::voxelSize)
      .field("tileSize", &NavMeshSurface::tileSize)
      .field("minRegionArea", &NavMeshSurface::minRegionArea)
      .field("layers", &NavMeshSurface::layers);
}

NavBuildSettings NavMeshSurface::Settings() const {
  NavBuildSettings s;
  s.agentRadius = agentRadius;
  s.agentHeight = agentHeight;
  s.agentMaxSlope = agentSlope;
  s.agentMaxClimb = agentClimb;
  s.cellSize = voxelSize;
  // Cells are half as high as they are wide: the default voxelSize of 0.2 gives 0.1.
  s.cellHeight = voxelSize * 0.5f;
  s.tileSize = tileSize;
  s.minRegionArea = minRegionArea;
  return s;
}

uint32_t NavMeshSurface::LayerMask() const {
  if (layers.empty()) return engine::Layers::GetMask({"Default", "Build", "Ground"});
  uint32_t m = 0;
  // Masking with 31 keeps the shift inside the 32-bit mask; a layer value of 33 would set bit 1.
  for (auto& l : layers) m |= 1u << (uint32_t(l.value) & 31u);
  return m;
}

// The scene's system must exist before the scene finishes loading, so that it hears of the load.
void NavMeshSurface::Awake() { NavMeshSystem::Of(scene()); }

bool NavMeshSurface::BuildNavMesh() { return NavMeshSystem::Of(scene()).BuildFromScene(scene(), *this); }

}  // namespace nav
