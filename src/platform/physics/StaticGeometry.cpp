#include "platform/physics/StaticGeometry.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ColliderShape.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

namespace {
bool HasBody(const engine::GameObject& go) {
  for (const engine::Transform* t = &go.transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody>(); rb && rb->enabled()) return true;
  return false;
}
}  // namespace

std::vector<StaticBox> CollectStaticBoxes(const engine::Scene& scene, uint32_t layerMask) {
  std::vector<StaticBox> out;
  for (auto& goPtr : scene.objects()) {
    const engine::GameObject* go = goPtr.get();
    if (!go || !go->activeInHierarchy()) continue;
    int layer = go->layer();
    if (layer < 0 || layer > 31 || !((layerMask >> layer) & 1u)) continue;
    bool bodyChecked = false, hasBody = false;
    for (auto* box : go->GetComponents<BoxCollider>()) {
      if (!box->enabled() || box->isTrigger()) continue;
      if (!bodyChecked) {
        hasBody = HasBody(*go);
        bodyChecked = true;
      }
      if (hasBody) break;
      ColliderShape s = box->WorldShape();
      out.push_back({s.center, s.rotation, s.halfExtents, layer, go});
    }
  }
  return out;
}

}  // namespace physics
