#include "world/LocalPrefabPool.h"

#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/ScenePool.h"

namespace world {

engine::GameObject* LocalPrefabPool::create(const std::string& templateName, const engine::Vec3& position,
                                            const engine::Quat& rotation) {
  auto it = pool.find(templateName);
  if (it != pool.end() && !it->second.empty()) {
    engine::Ref<engine::GameObject> head = it->second.front();
    it->second.pop_front();
    // Only one queued object is tried per call; a dead one is replaced by a new copy.
    if (engine::GameObject* go = head.get()) {
      go->transform().SetPositionAndRotation(position, rotation);
      go->SetActive(false);
      return go;
    }
  }
  if (!scene_->HasTemplate(templateName)) {
    engine::LogError("{0}", "Префаб с ID '" + templateName + "' не найден в папке Resources.");
    return nullptr;
  }
  engine::GameObject* go = net::BuildInactive(*scene_, templateName, position, rotation);
  if (go) go->SetName(templateName);
  return go;
}

bool LocalPrefabPool::Queued(engine::GameObject* go) const {
  for (auto& [name, queue] : pool)
    for (auto& r : queue)
      if (r.get() == go) return true;
  return false;
}

void LocalPrefabPool::destroy(engine::GameObject* go) {
  if (!go || go->destroyPending() || Queued(go)) return;
  // Filed under the template it was built from, whatever code renamed it to since.
  const std::string key = go->templateName().empty() ? go->name() : go->templateName();
  // Deactivates it and makes every old Ref to it gone: a reused object is a new one to the game.
  scene_->Recycle(go);
  pool[key].push_back(engine::Ref<engine::GameObject>(go));
}

void LocalPrefabPool::ClearPool() {
  for (auto& [name, queue] : pool)
    for (auto& r : queue)
      if (engine::GameObject* go = r.get()) scene_->Destroy(go);
  pool.clear();
}

}  // namespace world
