#include "platform/engine/GameObject.h"

#include "platform/engine/Scene.h"

namespace engine {

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
  auto t = std::make_unique<Transform>();
  t->owner_ = this;
  t->scene_ = &scene;
  t->awoken_ = true;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  KillToken();
  for (auto& c : components_) c->KillToken();
}

bool GameObject::activeInHierarchy() const {
  if (destroyed_) return false;
  for (const Transform* t = transform_; t; t = t->parent())
    if (!t->gameObject().activeSelf_) return false;
  return true;
}

bool GameObject::HierarchyBuilding() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (t->gameObject().building_) return true;
  return false;
}

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on || destroyed_) return;
  bool was = activeInHierarchy();
  activeSelf_ = on;
  bool now = activeInHierarchy();
  if (was != now && !HierarchyBuilding()) Activate(now);
}

Component& GameObject::Attach(std::unique_ptr<Component> c) {
  Component& ref = *c;
  c->owner_ = this;
  c->scene_ = scene_;
  components_.push_back(std::move(c));
  if (!destroyed_ && !HierarchyBuilding() && activeInHierarchy() && ref.IsBehaviour()) {
    ref.awoken_ = true;
    ref.Awake();
    if (ref.enabled_ && !ref.live_ && !ref.destroyed_ && activeInHierarchy()) scene_->EnterLive(&ref);
  }
  return ref;
}

void GameObject::Activate(bool nowActive) {
  if (nowActive) {
    // Index loop: Awake may add components.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->destroyed_ || !c->IsBehaviour()) continue;
      if (!activeInHierarchy()) return;
      if (!c->awoken_) {
        c->awoken_ = true;
        c->Awake();
      }
      if (c->enabled_ && !c->live_ && !c->destroyed_ && activeInHierarchy()) scene_->EnterLive(c);
    }
    auto kids = transform_->children();
    for (Transform* ch : kids)
      if (ch->parent_ == transform_ && ch->gameObject().activeSelf_ && activeInHierarchy())
        ch->gameObject().Activate(true);
  } else {
    // A hook may activate us again (a child's OnDisable turning its parent back on): stop there,
    // or the rest would be left disabled under an active parent. A destroy deactivates while
    // still active, so only a change back counts.
    bool wasActive = activeInHierarchy();
    for (size_t i = 0; i < components_.size(); ++i) {
      if (!wasActive && activeInHierarchy()) return;
      Component* c = components_[i].get();
      if (c->live_) scene_->LeaveLive(c);
    }
    auto kids = transform_->children();
    for (Transform* ch : kids) {
      if (!wasActive && activeInHierarchy()) return;
      if (ch->parent_ == transform_ && ch->gameObject().activeSelf_) ch->gameObject().Activate(false);
    }
  }
}

void GameObject::RecycleGeneration() {
  BumpGeneration();
  destroyPending_ = false;  // its queued destroys went stale with the old generation
  for (auto& c : components_) {
    c->BumpGeneration();
    c->destroyPending_ = false;
  }
  for (Transform* ch : transform_->children()) ch->gameObject().RecycleGeneration();
}

}  // namespace engine
