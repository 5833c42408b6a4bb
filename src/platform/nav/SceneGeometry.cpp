/*
 * Translates a scene into build input: the physics layer's static boxes become navigation boxes,
 * and active link components become world-space link data. CollectSceneGeometry goes through
 * CollectSceneBoxes and keeps only the box part.
 */
#include "platform/nav/SceneGeometry.h"

#include "platform/engine/GameObject.h"
#include "platform/nav/NavMeshLink.h"
#include "platform/physics/StaticGeometry.h"

namespace nav {

bool CollectSceneBoxes(const engine::Scene& scene, uint32_t layerMask, std::vector<SceneBox>& out) {
  for (const auto& b : physics::CollectStaticBoxes(scene, layerMask)) {
    SceneBox sb;
    sb.box.center = b.center;
    sb.box.rotation = b.rotation;
    sb.box.halfExtents = b.halfExtents;
    sb.layer = b.layer;
    sb.object = b.object;
    // A box may come without an object; its name is then left at the default.
    if (b.object) sb.box.name = b.object->name();
    out.push_back(std::move(sb));
  }
  return true;
}

bool CollectSceneGeometry(const engine::Scene& scene, uint32_t layerMask, NavGeometry& out) {
  std::vector<SceneBox> boxes;
  if (!CollectSceneBoxes(scene, layerMask, boxes)) return false;
  // Adds to whatever out already holds.
  for (auto& b : boxes) out.AddBox(b.box);
  return true;
}

std::vector<OffMeshLinkData> CollectSceneLinks(const engine::Scene& scene) {
  std::vector<OffMeshLinkData> out;
  for (NavMeshLink* l : scene.FindObjectsOfType<NavMeshLink>())
    if (l->isActiveAndEnabled()) out.push_back(l->WorldData());
  return out;
}

}  // namespace nav
