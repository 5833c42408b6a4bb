/*
 * Builds inactive objects from scene templates and destroys them through the same scene, which
 * must outlive the pool because only a pointer to it is kept.
 */
#include "platform/net/ScenePool.h"

#include "platform/engine/Content.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace net {

engine::GameObject* BuildInactive(engine::Scene& scene, const std::string& templateName, const engine::Vec3& position,
                                  const engine::Quat& rotation) {
  if (!scene.HasTemplate(templateName)) {
    engine::LogError("net: no template '{0}' to build", templateName);
    return nullptr;
  }
  // Build errors are only logged: whatever Build returned, null included, is still handed to the
  // caller.
  std::vector<engine::ContentError> errors;
  engine::GameObject* go = engine::TemplateBuilder::Build(scene, templateName, &position, &rotation, nullptr, errors);
  for (auto& e : errors) engine::LogError("Instantiate '{0}': {1}", templateName, e.ToString());
  // Built but never activated: no hook has run yet, and none runs while inactive.
  if (go) go->SetActive(false);
  return go;
}

engine::GameObject* ScenePool::create(const std::string& templateName, const engine::Vec3& position,
                                      const engine::Quat& rotation) {
  return BuildInactive(*scene_, templateName, position, rotation);
}

void ScenePool::destroy(engine::GameObject* go) {
  // Null is accepted, so the result of a failed create can be passed back unchanged.
  if (go) scene_->Destroy(go);
}

}  // namespace net
