#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Json.h"
#include "platform/engine/Math.h"
#include "platform/engine/Routine.h"

namespace engine {

class Client;
class Content;

// A subsystem that lives with a scene (physics world, navigation mesh).
class SceneSystem {
 public:
  virtual ~SceneSystem() = default;
  // After every FixedUpdate of a fixed step; physics steps and sends its events here.
  virtual void FixedStep(Scene& scene, float dt) {}
  // After LateUpdate, before the end-of-frame destroys.
  virtual void LateFrame(Scene& scene) {}
  // A scene file was built; `file` is its whole JSON, for the sections a system reads.
  virtual void SceneLoaded(Scene& scene, const Json& file) {}
  // The scene's non-persistent objects are about to go.
  virtual void SceneUnloading(Scene& scene) {}
};

// One client's world: its objects, its clock and its frame loop.
//
// A frame, Step(dt):
//   1. the clock advances (dt scaled by timeScale, capped at maximumDeltaTime);
//   2. Start of every component that became enabled since the last frame;
//   3. each due fixed step (0.02 s): FixedUpdate, then the systems' FixedStep;
//   4. Update;
//   5. routines that are due;
//   6. LateUpdate, then the systems' LateFrame;
//   7. destroys that are due, then a requested scene load.
class Scene {
 public:
  static constexpr float kFixedDeltaTime = 0.02f;

  explicit Scene(const Content* content = nullptr, Client* client = nullptr);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // An empty active object; its components run their hooks as they are added.
  GameObject* CreateGameObject(std::string name, Transform* parent = nullptr);
  // Builds a template from content. Awake and OnEnable run inside; Start waits for the next frame.
  // Returns null, with a logged error, for an unknown or broken template.
  GameObject* Instantiate(std::string_view templateName, const Vec3& position, const Quat& rotation,
                          Transform* parent = nullptr);
  GameObject* Instantiate(std::string_view templateName, Transform* parent = nullptr);
  bool HasTemplate(std::string_view templateName) const;

  // At the end of the frame, or of the first frame at least `delay` seconds later.
  // Twice, or on an object already gone, does nothing.
  void Destroy(GameObject* go, float delay = 0);
  void Destroy(Component* c, float delay = 0);
  void DontDestroyOnLoad(GameObject* go);
  // For pools: deactivates the object and makes every Ref to it (and its components) stale.
  void Recycle(GameObject* go);

  // Active objects only, in creation order.
  GameObject* Find(std::string_view name) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (auto& go : objects_)
      if (go && !go->destroyed_ && (includeInactive || go->activeInHierarchy()))
        if (auto* p = go->GetComponent<T>()) return p;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (auto& go : objects_)
      if (go && !go->destroyed_ && (includeInactive || go->activeInHierarchy()))
        for (auto* p : go->GetComponents<T>()) out.push_back(p);
    return out;
  }
  std::vector<GameObject*> RootObjects() const;
  size_t objectCount() const;

  // Clock.
  float time() const { return float(time_); }
  double timeAsDouble() const { return time_; }
  float deltaTime() const { return inFixed_ ? kFixedDeltaTime : deltaTime_; }
  float unscaledDeltaTime() const { return unscaledDeltaTime_; }
  float unscaledTime() const { return float(unscaledTime_); }
  float fixedDeltaTime() const { return kFixedDeltaTime; }
  float fixedTime() const { return float(fixedTime_); }
  int frameCount() const { return frameCount_; }
  float timeScale() const { return timeScale_; }
  void SetTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  float timeSinceLevelLoad() const { return float(time_ - levelLoadTime_); }
  float maximumDeltaTime = 1.0f / 3.0f;
  bool inFixedStep() const { return inFixed_; }

  void Step(float dt);

  // Scene loading: non-persistent objects go, the named scene file is built.
  // LoadScene waits for the end of the frame; LoadSceneNow builds at once (set-up and tests).
  bool LoadScene(std::string_view name);
  bool LoadSceneNow(std::string_view name);
  const std::string& name() const { return sceneName_; }
  int loadCount() const { return loadCount_; }
  // The loaded scene has run its first frame (its objects have started).
  bool sceneStarted() const { return sceneStarted_; }
  Event<const std::string&> sceneLoaded;

  template <class T, class... A>
  T& AddSystem(A&&... args) {
    auto s = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *s;
    systems_.push_back(std::move(s));
    systemIndex_[std::type_index(typeid(T))] = &ref;
    return ref;
  }
  template <class T>
  T* GetSystem() const {
    auto it = systemIndex_.find(std::type_index(typeid(T)));
    return it == systemIndex_.end() ? nullptr : static_cast<T*>(it->second);
  }

  RoutineScheduler& routines() { return routines_; }
  Client* client() const { return client_; }
  const Content* content() const { return content_; }
  void SetContent(const Content* c) { content_ = c; }

  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  size_t liveBehaviourCount() const { return liveCount_; }

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend class TemplateBuilder;
  friend struct BuildAccess;

  GameObject* NewObject(std::string name, Transform* parent);
  void EnterLive(Component* c);
  void LeaveLive(Component* c);
  void RunPendingStarts();
  void RunDestroys(bool all);
  void DestroyNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void CompactLive();
  void DoLoad(const std::string& name);
  template <class F>
  void ForEachLive(F&& f);

  const Content* content_;
  Client* client_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  bool objectsDirty_ = false;
  std::vector<Component*> live_;  // nullptr where one left
  size_t liveCount_ = 0;
  bool liveDirty_ = false;
  int iteratingLive_ = 0;  // loops over live_ running now; compaction waits for them
  std::vector<Ref<Component>> pendingStart_;

  struct PendingDestroy {
    double at;
    Ref<GameObject> go;
    Ref<Component> comp;
  };
  std::vector<PendingDestroy> destroyQueue_;

  std::vector<std::unique_ptr<SceneSystem>> systems_;
  std::unordered_map<std::type_index, SceneSystem*> systemIndex_;
  RoutineScheduler routines_;

  double time_ = 0, unscaledTime_ = 0, fixedTime_ = 0, fixedAccum_ = 0, levelLoadTime_ = 0;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0, timeScale_ = 1;
  int frameCount_ = 0;
  bool inFixed_ = false;

  std::string sceneName_;
  std::string pendingLoad_;
  int loadCount_ = 0;
  bool sceneStarted_ = true;
};

}  // namespace engine
