#pragma once
// The match scene's pool of networked objects: the multiplayer service creates
// and destroys every networked object through it. Destroyed objects stay,
// inactive, queued under their template, and are handed out again.
#include <deque>
#include <map>
#include <string>

#include "platform/engine/GameObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/net/IObjectPool.h"

namespace engine {
class Scene;
}

namespace world {

class LocalPrefabPool : public net::IObjectPool {
 public:
  explicit LocalPrefabPool(engine::Scene& scene) : scene_(&scene) {}

  // An inactive object of the template at that pose: a queued one when there is
  // one, else a new copy. The name comes from another client too, so it is only
  // ever looked up among the registered templates, never used as a path.
  engine::GameObject* create(const std::string& templateName, const engine::Vec3& position,
                             const engine::Quat& rotation) override;
  // Deactivates the object and queues it for reuse; a second destroy does nothing.
  void destroy(engine::GameObject* go) override;
  // Destroys every queued object that still exists and empties the pool.
  void ClearPool();

  // Template name to inactive objects, oldest first. An entry may have died with its scene.
  std::map<std::string, std::deque<engine::Ref<engine::GameObject>>> pool;

 private:
  bool Queued(engine::GameObject* go) const;
  engine::Scene* scene_;
};

}  // namespace world
