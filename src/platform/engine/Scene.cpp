/*
 * Runs a world of objects frame by frame: it owns the GameObjects, keeps a flat list of enabled
 * components, and puts off starts, destroys and requested loads to fixed points of Step. A
 * component that leaves the live list leaves a null in its slot, so hooks may enable, disable or
 * destroy while a loop is running; the gaps are closed once no loop is. Destroy only queues, and
 * RunDestroys later runs the hooks, frees what is due and packs the object list. DoLoad takes down
 * the non-persistent roots first and then has TemplateBuilder fill the scene again.
 */
#include "platform/engine/Scene.h"

#include <algorithm>

#include "platform/engine/Client.h"
#include "platform/engine/Content.h"
#include "platform/engine/Log.h"

namespace engine {

Scene::Scene(const Content* content, Client* client) : content_(content), client_(client) {}

Scene::~Scene() {
  // Tear down without hooks: the world is going away as a whole.
  for (auto& go : objects_)
    if (go) {
      go->destroyed_ = true;
      for (auto& c : go->components_) c->StopAllRoutines();
    }
  // Emptied before the objects, because it holds raw pointers to components they own.
  live_.clear();
  // Children before parents is not needed: transforms hold raw pointers only.
  objects_.clear();
  systems_.clear();
}

GameObject* Scene::NewObject(std::string name, Transform* parent) {
  auto go = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
  GameObject* raw = go.get();
  // The slot this object is about to take. DestroyNow uses it to empty the slot without a search,
  // and RunDestroys rewrites it when packing.
  raw->sceneIndex_ = objects_.size();
  objects_.push_back(std::move(go));
  if (parent) {
    // Both ends of the link are needed: CollectHierarchy walks down children_, while RootObjects
    // and DestroyNow read parent_.
    raw->transform_->parent_ = parent;
    parent->children_.push_back(raw->transform_);
  }
  return raw;
}

GameObject* Scene::CreateGameObject(std::string name, Transform* parent) { return NewObject(std::move(name), parent); }

GameObject* Scene::Instantiate(std::string_view templateName, const Vec3& position, const Quat& rotation,
                               Transform* parent) {
  return TemplateBuilder::Instantiate(*this, templateName, &position, &rotation, parent);
}

GameObject* Scene::Instantiate(std::string_view templateName, Transform* parent) {
  // Null pointers mean that no pose was given, which is not the same as a pose at the origin.
  return TemplateBuilder::Instantiate(*this, templateName, nullptr, nullptr, parent);
}

bool Scene::HasTemplate(std::string_view templateName) const {
  return content_ && content_->Template(templateName) != nullptr;
}

// The caller must pass a component that is not live, since nothing here stops a second entry. Flag
// and slot are set before OnEnable, so a hook that disables the component at once lets LeaveLive
// find it.
void Scene::EnterLive(Component* c) {
  c->live_ = true;
  c->liveIndex_ = int(live_.size());
  live_.push_back(c);
  ++liveCount_;
  // Enabled, disabled and enabled again before its Start, a component is queued twice;
  // RunPendingStarts skips the second entry because started_ is set by then.
  if (!c->started_) pendingStart_.emplace_back(c);
  c->OnEnable();
}

// Empties the slot instead of erasing it, so the indices of the other components and of a running
// ForEachLive stay valid. The flag falls before OnDisable, so a nested call from that hook returns
// at the first test.
void Scene::LeaveLive(Component* c) {
  if (!c->live_) return;
  if (c->liveIndex_ >= 0 && size_t(c->liveIndex_) < live_.size() && live_[size_t(c->liveIndex_)] == c)
    live_[size_t(c->liveIndex_)] = nullptr;
  c->live_ = false;
  c->liveIndex_ = -1;
  --liveCount_;
  liveDirty_ = true;
  c->StopAllRoutines();
  c->OnDisable();
}

// Closes the gaps and keeps the order. With [A, null, B], B moves from slot 2 to slot 1, its
// liveIndex_ follows, and the list shrinks to two.
void Scene::CompactLive() {
  if (!liveDirty_ || iteratingLive_ > 0) return;
  size_t w = 0;
  for (size_t r = 0; r < live_.size(); ++r)
    if (live_[r]) {
      live_[r]->liveIndex_ = int(w);
      live_[w++] = live_[r];
    }
  live_.resize(w);
  liveDirty_ = false;
}

// Calls f on the started components that were listed when the loop began. The length is taken
// once, so one enabled by a hook waits for the next pass; the size is tested again on each turn in
// case the list got shorter.
template <class F>
void Scene::ForEachLive(F&& f) {
  // Hooks may load a scene now (LoadSceneNow), which compacts the list: not under our index.
  struct Guard {
    // A count and not a flag: when a nested loop ends, the outer one still holds compaction back.
    int& n;
    explicit Guard(int& v) : n(v) { ++n; }
    ~Guard() { --n; }
  } guard(iteratingLive_);
  size_t n = live_.size();
  for (size_t i = 0; i < n && i < live_.size(); ++i) {
    Component* c = live_[i];
    if (c && c->started_) f(c);
  }
}

void Scene::RunPendingStarts() {
  while (!pendingStart_.empty()) {
    // Moved out first, because a Start may enable components and so append to pendingStart_ during
    // the loop.
    auto list = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& r : list) {
      Component* c = r.get();
      // A component disabled before its Start is dropped here. As started_ is still false,
      // EnterLive queues it again when it is next enabled.
      if (!c || !c->live_ || c->started_) continue;
      c->started_ = true;
      c->Start();
    }
    // Objects made inside Start wait for the next frame, like any other creation.
    break;
  }
}

void Scene::Step(float dt) {
  if (!(dt >= 0)) dt = 0;  // also catches NaN
  unscaledDeltaTime_ = dt;
  unscaledTime_ += dt;
  // The cap applies after scaling: dt 0.2 at timeScale_ 2 gives 0.4, cut to 0.333 by default. The
  // unscaled clock above takes the full dt.
  float scaled = std::min(dt * timeScale_, maximumDeltaTime);
  deltaTime_ = scaled;
  time_ += double(scaled);
  ++frameCount_;
  // The scheduler gets the new clock before any hook runs, so routine code reached from Start or
  // Update sees this frame's time.
  routines_.frame = frameCount_;
  routines_.time = time_;

  RunPendingStarts();
  if (!sceneStarted_) sceneStarted_ = true;

  // The remainder carries over: 0.05 s gives two steps and leaves 0.01 for the next frame. At the
  // default cap a frame runs at most 17 steps.
  fixedAccum_ += double(scaled);
  // A small tolerance keeps float sums of 0.02 from skipping a step.
  while (fixedAccum_ + 1e-9 >= double(kFixedDeltaTime)) {
    fixedAccum_ -= double(kFixedDeltaTime);
    fixedTime_ += double(kFixedDeltaTime);
    // While this is set, deltaTime() answers kFixedDeltaTime, so the same code works in both kinds
    // of update.
    inFixed_ = true;
    ForEachLive([](Component* c) { c->FixedUpdate(); });
    for (auto& s : systems_) s->FixedStep(*this, kFixedDeltaTime);
    inFixed_ = false;
  }

  ForEachLive([](Component* c) { c->Update(); });
  routines_.RunPhase(frameCount_, time_);
  ForEachLive([](Component* c) { c->LateUpdate(); });
  for (auto& s : systems_) s->LateFrame(*this);

  // Destroys come before compaction because they leave new gaps in live_, and before the load so
  // that their hooks still see the old scene.
  RunDestroys(false);
  CompactLive();
  if (!pendingLoad_.empty()) {
    // Taken out before DoLoad, so a LoadScene call made by a hook during the load stays as a new
    // request.
    std::string name = std::move(pendingLoad_);
    pendingLoad_.clear();
    DoLoad(name);
  }
}

// Only an undelayed call sets destroyPending_, so an object with a delayed destroy can still be
// destroyed sooner; the later entry then finds its Ref empty and is dropped. Delays run on scaled
// time: at time_ 10, a delay of 2 falls due at 12, and a timeScale_ of 0 holds it back.
void Scene::Destroy(GameObject* go, float delay) {
  if (!go || go->destroyed_ || go->destroyPending_) return;
  if (delay <= 0) go->destroyPending_ = true;
  destroyQueue_.push_back({time_ + double(std::max(0.0f, delay)), Ref<GameObject>(go), {}});
}

void Scene::Destroy(Component* c, float delay) {
  if (!c || c->destroyed_ || c->destroyPending_) return;
  // Refused because the hierarchy code reads transform_ of each object without a null test.
  if (dynamic_cast<Transform*>(c)) {
    LogError("A Transform cannot be destroyed on its own ('{0}')", c->gameObject().name());
    return;
  }
  if (delay <= 0) c->destroyPending_ = true;
  destroyQueue_.push_back({time_ + double(std::max(0.0f, delay)), {}, Ref<Component>(c)});
}

void Scene::RunDestroys(bool all) {
  // OnDestroy may destroy more; keep going until nothing due is left.
  for (int guard = 0; guard < 1000; ++guard) {
    std::vector<PendingDestroy> due;
    std::vector<PendingDestroy> later;
    for (auto& p : destroyQueue_) {
      if (!p.go && !p.comp) continue;  // gone or recycled meanwhile
      if (all || p.at <= time_ + RoutineScheduler::kTimeEpsilon)
        due.push_back(p);
      else
        later.push_back(p);
    }
    // Replaced before any hook runs, since hooks push onto destroyQueue_. The Refs in due are read
    // again below because an earlier entry may have taken a later one with it.
    destroyQueue_ = std::move(later);
    if (due.empty()) break;
    for (auto& p : due) {
      if (GameObject* go = p.go.get())
        DestroyNow(go);
      else if (Component* c = p.comp.get())
        DestroyComponentNow(c);
    }
  }
  if (objectsDirty_) {
    // Packing waits until the rounds are over, so sceneIndex_ stays right while slots are being
    // emptied. It keeps creation order, which Find relies on.
    size_t w = 0;
    for (size_t r = 0; r < objects_.size(); ++r)
      if (objects_[r]) {
        objects_[r]->sceneIndex_ = w;
        if (w != r) objects_[w] = std::move(objects_[r]);
        ++w;
      }
    objects_.resize(w);
    objectsDirty_ = false;
  }
}

// Parent first, then each child's whole subtree, so DestroyNow runs its hooks from the top down.
static void CollectHierarchy(GameObject* go, std::vector<GameObject*>& out) {
  out.push_back(go);
  for (Transform* ch : go->transform().children()) CollectHierarchy(&ch->gameObject(), out);
}

void Scene::DestroyNow(GameObject* go) {
  if (go->destroyed_) return;
  std::vector<GameObject*> all;
  // Collected before any hook, so a child that an OnDisable moves elsewhere still goes.
  CollectHierarchy(go, all);
  if (go->activeInHierarchy() && !go->HierarchyBuilding()) go->Activate(false);
  // All are marked before the first OnDestroy, so lookups and nested destroys from a hook treat
  // the whole group as gone.
  for (GameObject* g : all) g->destroyed_ = true;
  // The hooks below (and the OnDisables above) may enable a component again, add one, or hang
  // new objects under a dying one; all of it goes too, so nothing freed stays in a list.
  size_t done = 0;
  while (done < all.size()) {
    for (; done < all.size(); ++done) {
      GameObject* g = all[done];
      for (size_t i = 0; i < g->components_.size(); ++i) {
        Component* c = g->components_[i].get();
        if (c->destroyed_) continue;
        if (c->live_) LeaveLive(c);
        c->destroyed_ = true;
        c->StopAllRoutines();
        c->StopOwnedRoutines();
        // A component that never had its Awake gets no OnDestroy either.
        if (c->awoken_ && c->IsBehaviour()) c->OnDestroy();
        c->KillToken();
      }
    }
    // New children are appended behind done, so the outer loop goes round again just for them and
    // ends when a scan finds none.
    for (size_t k = 0; k < all.size(); ++k)
      for (Transform* ch : all[k]->transform_->children_)
        if (!ch->gameObject().destroyed_) {
          ch->gameObject().destroyed_ = true;
          all.push_back(&ch->gameObject());
        }
  }
  // Survivors forget the dying; a child moved out by a hook is detached from its new parent.
  for (GameObject* g : all)
    if (Transform* p = g->transform_->parent_; p && !p->gameObject().destroyed_)
      std::erase(p->children_, g->transform_);
  go->transform_->parent_ = nullptr;
  // Freeing has its own loop at the end, because the ones above still read transforms and parents
  // of other members.
  for (GameObject* g : all) {
    g->KillToken();
    size_t idx = g->sceneIndex_;
    if (idx < objects_.size() && objects_[idx].get() == g) objects_[idx].reset();
  }
  objectsDirty_ = true;
}

void Scene::DestroyComponentNow(Component* c) {
  if (c->destroyed_) return;
  if (c->live_) LeaveLive(c);
  c->destroyed_ = true;
  if (c->live_) LeaveLive(c);  // its OnDisable enabled it again
  c->StopAllRoutines();
  c->StopOwnedRoutines();
  if (c->awoken_) c->OnDestroy();
  c->KillToken();
  // Erased last, as this ends the list's hold on c. The search is by pointer because hooks may
  // have shifted the positions.
  auto& comps = c->owner_->components_;
  for (size_t i = 0; i < comps.size(); ++i)
    if (comps[i].get() == c) {
      comps.erase(comps.begin() + long(i));
      break;
    }
}

void Scene::DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  // The root carries the flag because DoLoad tests roots only; the whole hierarchy stays with it.
  go->transform().root()->gameObject().persistent_ = true;
}

void Scene::Recycle(GameObject* go) {
  if (!go || go->destroyed_) return;
  // Refs go stale before the OnDisable hooks run. A destroy already queued for the object is
  // dropped too, since RunDestroys finds its Ref empty.
  go->RecycleGeneration();
  go->SetActive(false);
}

GameObject* Scene::Find(std::string_view name) const {
  // The first match in creation order wins. An object queued for destruction is still found until
  // RunDestroys takes it.
  for (auto& go : objects_)
    if (go && !go->destroyed_ && go->name_ == name && go->activeInHierarchy()) return go.get();
  return nullptr;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
  for (auto& go : objects_)
    if (go && !go->destroyed_ && go->tag_ == tag && go->activeInHierarchy()) return go.get();
  return nullptr;
}

std::vector<GameObject*> Scene::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& go : objects_)
    if (go && !go->destroyed_ && go->tag_ == tag && go->activeInHierarchy()) out.push_back(go.get());
  return out;
}

std::vector<GameObject*> Scene::RootObjects() const {
  std::vector<GameObject*> out;
  for (auto& go : objects_)
    if (go && !go->destroyed_ && !go->transform_->parent_) out.push_back(go.get());
  return out;
}

size_t Scene::objectCount() const {
  size_t n = 0;
  for (auto& go : objects_)
    if (go && !go->destroyed_) ++n;
  return n;
}

bool Scene::LoadScene(std::string_view name) {
  if (!content_ || !content_->SceneJson(name)) {
    LogError("Scene '{0}' is not in the content", std::string(name));
    return false;
  }
  // Several requests in one frame leave only the last.
  pendingLoad_ = std::string(name);
  return true;
}

bool Scene::LoadSceneNow(std::string_view name) {
  if (!content_ || !content_->SceneJson(name)) {
    LogError("Scene '{0}' is not in the content", std::string(name));
    return false;
  }
  DoLoad(std::string(name));
  // Compared instead of assumed: DoLoad may return early, and a sceneLoaded handler may have
  // loaded another scene meanwhile.
  return sceneName_ == name;
}

void Scene::DoLoad(const std::string& name) {
  const Json* file = content_ ? content_->SceneJson(name) : nullptr;
  if (!file) {
    LogError("Scene '{0}' is not in the content", name);
    return;
  }
  for (auto& s : systems_) s->SceneUnloading(*this);
  // Destroys due now happen first, with their hooks. Delayed ones keep their time: on a
  // persistent object they are still to come, and the old scene's objects go below anyway.
  RunDestroys(false);
  std::vector<Ref<GameObject>> roots;  // a hook may take more than its own object
  for (GameObject* root : RootObjects())
    if (!root->persistent_) roots.emplace_back(root);
  // A hook of one root may recycle a later one, which makes its Ref stale although the object
  // still exists; the token tells the two cases apart.
  for (auto& r : roots)
    if (r.token()->alive) DestroyNow(r.rawUnchecked());  // alive, pooled or not
  // Takes what the hooks above queued and packs objects_, so the new objects are added to a list
  // without gaps.
  RunDestroys(false);
  CompactLive();

  std::vector<ContentError> errors;
  TemplateBuilder::BuildScene(*this, name, *file, errors);
  // Build errors are logged and the load still completes, with whatever was built.
  for (auto& e : errors) LogError("{0}", e.ToString());
  // Name, count and times are set before the systems and listeners are told, so they read the new
  // scene's values.
  sceneName_ = name;
  ++loadCount_;
  sceneStarted_ = false;
  levelLoadTime_ = time_;
  for (auto& s : systems_) s->SceneLoaded(*this, *file);
  sceneLoaded.Invoke(name);
}

}  // namespace engine
