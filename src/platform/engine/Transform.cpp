/*
 * Keeps a node's pose as local values only and works out world values on demand by recursing up
 * the parent chain, so moving a parent moves its whole subtree without a write to the children.
 * World setters convert into the parent's space first and then store locally. Pose writes bump a
 * per-node counter, and version() sums those counters up to the root. Parent and child links are
 * plain pointers kept in step on both sides by SetParent.
 */
#include "platform/engine/Transform.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace engine {

void Transform::SetLocalPosition(const Vec3& p) {
  localPos_ = p;
  Touch();
}
void Transform::SetLocalRotation(const Quat& q) {
  // Kept at unit length, so products down the chain stay pure rotations.
  localRot_ = glm::normalize(q);
  Touch();
}
void Transform::SetLocalScale(const Vec3& s) {
  localScale_ = s;
  Touch();
}

Vec3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPos_) : localPos_; }
Quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRot_ : localRot_; }
Vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

// Componentwise a / b with 0 where b is nearly zero, so a flattened axis gives 0 rather than
// infinity or NaN.
static Vec3 SafeDiv(const Vec3& a, const Vec3& b) {
  auto d = [](float x, float y) { return std::fabs(y) < 1e-12f ? 0.0f : x / y; };
  return Vec3(d(a.x, b.x), d(a.y, b.y), d(a.z, b.z));
}

void Transform::SetPosition(const Vec3& world) {
  localPos_ = parent_ ? parent_->InverseTransformPoint(world) : world;
  Touch();
}
void Transform::SetRotation(const Quat& world) {
  localRot_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
  Touch();
}
void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  SetPosition(p);
  SetRotation(q);
}

Vec3 Transform::TransformPoint(const Vec3& local) const { return position() + rotation() * (lossyScale() * local); }
// Undoes TransformPoint in reverse order: translation, then rotation, then scale.
Vec3 Transform::InverseTransformPoint(const Vec3& world) const {
  return SafeDiv(glm::inverse(rotation()) * (world - position()), lossyScale());
}

void Transform::Rotate(const Vec3& eulerDeg) { SetLocalRotation(localRot_ * Euler(eulerDeg)); }

void Transform::LookAt(const Vec3& target, const Vec3& up) {
  Vec3 d = target - position();
  // A target on top of this transform gives no direction, so the rotation stays.
  if (SqrMagnitude(d) < 1e-12f) return;
  SetRotation(LookRotation(d, up));
}

// Counts the transform itself as its own child, which lets SetParent refuse self-parenting with
// the same test.
bool Transform::IsChildOf(const Transform* t) const {
  for (const Transform* p = this; p; p = p->parent_)
    if (p == t) return true;
  return false;
}

bool Transform::SetParent(Transform* np, bool worldPositionStays) {
  // Same parent: sibling order and version stay untouched.
  if (np == parent_) return true;
  if (np && np->IsChildOf(this)) {
    LogError("SetParent refused: '{0}' would become its own ancestor", gameObject().name());
    return false;
  }
  if (np && &np->gameObject().scene() != &gameObject().scene()) {
    LogError("SetParent refused: '{0}' and its new parent live in different scenes", gameObject().name());
    return false;
  }
  GameObject& go = gameObject();
  // Everything from here to the scale is read before relinking, because these values depend on the
  // old parent chain.
  bool wasActive = go.activeInHierarchy();
  uint64_t oldVersion = version();
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = np;
  if (np) np->children_.push_back(this);
  // Without this the local values stay and the object takes up that pose under the new parent.
  if (worldPositionStays) {
    localPos_ = np ? np->InverseTransformPoint(wp) : wp;
    localRot_ = glm::normalize(np ? glm::inverse(np->rotation()) * wr : wr);
    localScale_ = np ? SafeDiv(ws, np->lossyScale()) : ws;
  }
  Touch();
  // The new chain's sum may be smaller: lift ours so watchers never see an old number again.
  if (uint64_t v = version(); v <= oldVersion) version_ += oldVersion - v + 1;
  bool nowActive = go.activeInHierarchy();
  // Activation runs last, once links and pose are final.
  if (wasActive != nowActive && !go.HierarchyBuilding()) go.Activate(nowActive);
  return true;
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// Walks one level per path part: "a/b" takes the first child named "a", then looks for "b" among
// its children only, without trying a second "a". An empty path gives null.
Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* ch : cur->children_)
      if (ch->gameObject().name() == part) {
        next = ch;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return cur == this ? nullptr : const_cast<Transform*>(cur);
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  for (size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i] == this) return int(i);
  return 0;
}

void Transform::SetAsLastSibling() {
  if (!parent_) return;
  std::erase(parent_->children_, this);
  parent_->children_.push_back(this);
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& list = parent_->children_;
  std::erase(list, this);
  // Counted with this node already taken out: in A, B, C, moving A to 1 gives B, A, C, and an
  // index of 9 becomes 2, the end.
  index = index < 0 ? 0 : (index > int(list.size()) ? int(list.size()) : index);
  list.insert(list.begin() + index, this);
}

uint64_t Transform::version() const {
  uint64_t v = 0;
  for (const Transform* t = this; t; t = t->parent_) v += t->version_;
  return v;
}

}  // namespace engine
