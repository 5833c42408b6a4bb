#pragma once
#include "platform/net/IObjectPool.h"

namespace engine {
class Scene;
}

namespace net {

// The service's default pool: builds templates in the scene and destroys for good.
class ScenePool final : public IObjectPool {
 public:
  explicit ScenePool(engine::Scene& scene) : scene_(&scene) {}
  engine::GameObject* create(const std::string& templateName, const engine::Vec3& position,
                             const engine::Quat& rotation) override;
  void destroy(engine::GameObject* go) override;

 private:
  engine::Scene* scene_;
};

// Builds a template inactive, before any of its hooks ran; null with a logged error
// when the name is not a template of the content (names are never paths).
engine::GameObject* BuildInactive(engine::Scene& scene, const std::string& templateName, const engine::Vec3& position,
                                  const engine::Quat& rotation);

}  // namespace net
