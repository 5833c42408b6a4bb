#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"
#include "platform/nav/NavMesh.h"

namespace nav {

class NavMeshAgent;
class NavMeshSurface;

// The navigation mesh of one scene and the agents that walk on it.
// A scene gets one when something asks for it (a NavMeshSurface or an agent);
// it builds at scene load when the scene holds a NavMeshSurface, or on request.
class NavMeshSystem : public engine::SceneSystem {
 public:
  static NavMeshSystem& Of(engine::Scene& scene);
  static NavMeshSystem* Find(const engine::Scene& scene);
  // The scene's mesh queries (see NavMesh); false when the scene has no mesh.
  static bool SamplePosition(const engine::Scene& scene, const Vec3& source, NavMeshHit& hit, float maxDistance,
                             int areaMask = kAllAreas);
  static bool CalculatePath(const engine::Scene& scene, const Vec3& start, const Vec3& end, int areaMask,
                            NavMeshPath& path);

  NavMesh* mesh() const { return mesh_.get(); }
  // Grows every time the mesh is built or dropped; agents re-place themselves when it changes.
  uint64_t meshVersion() const { return meshVersion_; }

  // Builds from the surface's settings, the scene's static boxes on the surface's
  // layers and the scene's NavMeshLink components. Logs what it built, or why not.
  bool BuildFromScene(engine::Scene& scene, const NavMeshSurface& surface);
  // Builds on request from the given geometry.
  bool Build(const NavGeometry& geometry, const NavBuildSettings& settings, const std::vector<OffMeshLinkData>& links,
             const std::string& what = "navigation mesh");
  void Clear();

  // Path searches an agent may start in one frame; the rest wait (the agent's path is pending).
  int maxPathSearchesPerFrame = 64;
  bool TakePathSearch(int frame);

  void Register(NavMeshAgent* agent);
  void Unregister(NavMeshAgent* agent);

  void SceneLoaded(engine::Scene& scene, const engine::Json& file) override;
  void SceneUnloading(engine::Scene& scene) override;

 private:
  void PlaceAgents();
  std::unique_ptr<NavMesh> mesh_;
  uint64_t meshVersion_ = 0;
  int searchFrame_ = -1;
  int searchesThisFrame_ = 0;
  std::vector<engine::Ref<NavMeshAgent>> agents_;
};

}  // namespace nav
