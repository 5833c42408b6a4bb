#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace physics {
// Defined by the physics layer; the hooks only pass them on.
class Collider;
struct Collision;
}  // namespace physics

namespace engine {

class GameObject;
class Transform;
class Scene;
class Client;

// A named animation event fired by an animator clip at its time.
struct AnimationEvent {
  std::string functionName;
  int intParameter = 0;
  float floatParameter = 0;
  std::string stringParameter;
};

// Hook order for one object: Awake (first activation), OnEnable (every
// activation), Start (at the start of the first frame after the creator's
// frame), then each frame FixedUpdate per fixed step, Update, routines,
// LateUpdate; OnDisable when deactivated; OnDestroy at the end of the frame
// that destroyed it.
class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  virtual void OnTriggerEnter(physics::Collider& other) {}
  virtual void OnTriggerStay(physics::Collider& other) {}
  virtual void OnTriggerExit(physics::Collider& other) {}
  virtual void OnCollisionEnter(const physics::Collision& c) {}
  virtual void OnCollisionStay(const physics::Collision& c) {}
  virtual void OnCollisionExit(const physics::Collision& c) {}
  virtual void OnAnimationEvent(const AnimationEvent& e) {}

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;
  bool started() const { return started_; }
  // True from Destroy() until the object is gone at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Scene& scene() const { return *scene_; }
  Client& client() const;
  const std::string& name() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;

  RoutineHandle StartRoutine(Routine r);
  void StopRoutine(RoutineHandle& h);
  void StopAllRoutines();
  size_t routineCount() const { return routines_.size(); }
  // Stops this component's member routines wherever they run (it is being destroyed).
  void StopOwnedRoutines();

  // The name it was registered under, when made from a template ("" otherwise).
  const std::string& registeredType() const { return registeredType_; }
  void SetRegisteredType(std::string t) { registeredType_ = std::move(t); }

 protected:
  // Transforms and other passive parts never get frame hooks.
  virtual bool IsBehaviour() const { return true; }

 private:
  friend class GameObject;
  friend class Scene;
  friend void detail::RoutineFinished(RoutineState&);
  friend void detail::TieToOwner(RoutineState&, Component&);
  friend void detail::StopOrphan(RoutineState&);
  void ForgetRoutine(RoutineState* st);

  GameObject* owner_ = nullptr;
  Scene* scene_ = nullptr;  // the owner's, kept here: read every frame
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool live_ = false;  // in the scene's list of enabled behaviours
  bool destroyPending_ = false;
  bool destroyed_ = false;
  int liveIndex_ = -1;
  std::vector<std::shared_ptr<RoutineState>> routines_;
  std::vector<std::weak_ptr<RoutineState>> owned_;  // member routines, wherever they run
  std::string registeredType_;
};

}  // namespace engine
