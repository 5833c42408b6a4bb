/*
 * Keeps one navigation mesh per scene, answers queries on it and tells the registered agents when
 * it changes. Scene load, or a surface on request, goes through BuildFromScene, which collects
 * geometry and links and passes them to Build. Build and Clear both swap the mesh, raise the
 * version and then re-place the agents, in that order.
 */
#include "platform/nav/NavMeshSystem.h"

#include <algorithm>

#include "platform/engine/Log.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSurface.h"
#include "platform/nav/SceneGeometry.h"

namespace nav {

NavMeshSystem& NavMeshSystem::Of(engine::Scene& scene) {
  if (auto* s = scene.GetSystem<NavMeshSystem>()) return *s;
  return scene.AddSystem<NavMeshSystem>();
}

NavMeshSystem* NavMeshSystem::Find(const engine::Scene& scene) { return scene.GetSystem<NavMeshSystem>(); }

bool NavMeshSystem::SamplePosition(const engine::Scene& scene, const Vec3& source, NavMeshHit& hit, float maxDistance,
                                   int areaMask) {
  // Reset first, so a scene without a mesh leaves no stale hit with the caller.
  hit = NavMeshHit{};
  NavMeshSystem* s = Find(scene);
  return s && s->mesh() && s->mesh()->SamplePosition(source, hit, maxDistance, areaMask);
}

bool NavMeshSystem::CalculatePath(const engine::Scene& scene, const Vec3& start, const Vec3& end, int areaMask,
                                  NavMeshPath& path) {
  path.Clear();
  NavMeshSystem* s = Find(scene);
  return s && s->mesh() && s->mesh()->CalculatePath(start, end, areaMask, path);
}

bool NavMeshSystem::Build(const NavGeometry& geometry, const NavBuildSettings& settings,
                          const std::vector<OffMeshLinkData>& links, const std::string& what) {
  NavBuildReport report;
  auto mesh = NavMesh::Build(geometry, settings, links, &report);
  for (auto& w : report.warnings) engine::LogWarning("{0}: {1}", what, w);
  // A failed build also replaces the old mesh, with null, and still raises the version, so agents
  // do not go on using outdated ground.
  mesh_ = std::move(mesh);
  ++meshVersion_;
  if (!mesh_) {
    engine::LogError("{0} could not be built; agents in this scene will not move", what);
  } else {
    engine::LogMessage("{0}: {1} tiles, {2} polygons, {3} off-mesh links", what, report.tiles, report.polygons,
                       report.links);
  }
  PlaceAgents();
  return mesh_ != nullptr;
}

bool NavMeshSystem::BuildFromScene(engine::Scene& scene, const NavMeshSurface& surface) {
  std::string what = "Navigation mesh of scene '" + scene.name() + "'";
  NavGeometry geometry;
  if (!CollectSceneGeometry(scene, surface.LayerMask(), geometry)) {
    engine::LogError("{0} cannot be built: this build has no physics layer to give the static geometry", what);
    // The previous mesh goes too: the scene ends with no mesh rather than one that no longer
    // matches the request.
    Clear();
    return false;
  }
  return Build(geometry, surface.Settings(), CollectSceneLinks(scene), what);
}

void NavMeshSystem::Clear() {
  mesh_.reset();
  ++meshVersion_;
  PlaceAgents();
}

bool NavMeshSystem::TakePathSearch(int frame) {
  // The first request of a new frame resets the count, so no per-frame call is needed.
  if (frame != searchFrame_) {
    searchFrame_ = frame;
    searchesThisFrame_ = 0;
  }
  // A limit of zero or less still lets one search through per frame; otherwise waiting agents
  // would never get a path.
  if (searchesThisFrame_ >= std::max(1, maxPathSearchesPerFrame)) return false;
  ++searchesThisFrame_;
  return true;
}

void NavMeshSystem::Register(NavMeshAgent* agent) {
  for (auto& r : agents_)
    if (r.get() == agent) return;
  agents_.emplace_back(agent);
}

void NavMeshSystem::Unregister(NavMeshAgent* agent) {
  // Takes the chance to drop references whose agent is already gone.
  std::erase_if(agents_, [agent](const engine::Ref<NavMeshAgent>& r) { return !r || r.get() == agent; });
}

void NavMeshSystem::PlaceAgents() {
  std::erase_if(agents_, [](const engine::Ref<NavMeshAgent>& r) { return !r; });
  // Walks a copy, so an agent that registers or unregisters while it is being placed cannot
  // invalidate the loop.
  auto copy = agents_;
  for (auto& r : copy)
    if (NavMeshAgent* a = r.get())
      if (a->isActiveAndEnabled()) a->PlaceFromTransform(true);
}

void NavMeshSystem::SceneLoaded(engine::Scene& scene, const engine::Json&) {
  auto surfaces = scene.FindObjectsOfType<NavMeshSurface>();
  if (surfaces.empty()) {
    // Without a mesh there is nothing to drop, and the version stays as it is.
    if (mesh_) Clear();
    return;
  }
  if (surfaces.size() > 1)
    engine::LogWarning("Scene '{0}' has {1} NavMeshSurface components; the one on '{2}' is used", scene.name(),
                       surfaces.size(), surfaces.front()->gameObject().name());
  BuildFromScene(scene, *surfaces.front());
}

void NavMeshSystem::SceneUnloading(engine::Scene&) {
  if (mesh_) Clear();
}

}  // namespace nav
