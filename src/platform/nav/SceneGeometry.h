#pragma once
#include <cstdint>
#include <vector>

#include "platform/engine/Scene.h"
#include "platform/nav/NavGeometry.h"

namespace nav {

// A static box of the scene, as the physics layer sees it.
struct SceneBox {
  NavBox box;
  int layer = 0;
  const engine::GameObject* object = nullptr;
};

// Every active static box collider of the scene on the layers of the mask.
bool CollectSceneBoxes(const engine::Scene& scene, uint32_t layerMask, std::vector<SceneBox>& out);

// The same boxes as navigation geometry.
bool CollectSceneGeometry(const engine::Scene& scene, uint32_t layerMask, NavGeometry& out);

// The world-space links of the scene's active NavMeshLink components.
std::vector<OffMeshLinkData> CollectSceneLinks(const engine::Scene& scene);

}  // namespace nav
