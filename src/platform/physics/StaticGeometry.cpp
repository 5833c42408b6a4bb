/*
 * Takes box colliders straight from components, with no physics world involved. CollectStaticBoxes
 * filters a scene's objects and emits world-space boxes, while OutlineFromAbove flattens one box's
 * eight corners onto the x-z plane and keeps their convex hull.
 */
#include "platform/physics/StaticGeometry.h"

#include <algorithm>

#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ColliderShape.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

namespace {
// The walk starts at the object itself; a disabled body does not count, and the search goes on
// above it.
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
    // The range test comes first because shifting by a negative count or by 32 and more is
    // undefined.
    if (layer < 0 || layer > 31 || !((layerMask >> layer) & 1u)) continue;
    bool bodyChecked = false, hasBody = false;
    for (auto* box : go->GetComponents<BoxCollider>()) {
      if (!box->enabled() || box->isTrigger()) continue;
      // The walk up the parents is done at most once per object, and only if it has a box that
      // qualifies.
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

bool OutlineFromAbove(const BoxCollider& box, BoxOutline& out) {
  const engine::Transform& t = box.transform();
  engine::Vec3 h = box.size() * 0.5f;
  std::vector<engine::Vec3> pts;
  float top = -1e30f;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the signs: i = 5 gives +x, -y, +z.
    engine::Vec3 local = box.center() + engine::Vec3((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    engine::Vec3 w = t.TransformPoint(local);
    if (!engine::IsFinite(w)) return false;
    top = std::max(top, w.y);
    pts.push_back(w);
  }
  // Convex hull in x-z (monotone chain).
  std::sort(pts.begin(), pts.end(),
            [](const engine::Vec3& a, const engine::Vec3& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  auto cross = [](const engine::Vec3& o, const engine::Vec3& a, const engine::Vec3& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
  };
  std::vector<engine::Vec3> hull(pts.size() * 2);
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 1e-6f) --k;
    hull[k++] = pts[i];
  }
  // Starting lo at k + 1 keeps this second chain from popping points of the first.
  for (size_t i = pts.size() - 1, lo = k + 1; i > 0; --i) {
    while (k >= lo && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 1e-6f) --k;
    hull[k++] = pts[i - 1];
  }
  // The last point repeats the first, so k = 4 is a triangle; an upright box gives k = 5 and four
  // corners.
  if (k < 4) return false;
  hull.resize(k - 1);
  out.corners = std::move(hull);
  out.top = top;
  return true;
}

}  // namespace physics
