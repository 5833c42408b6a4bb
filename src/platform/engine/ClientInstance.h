#pragma once
// A persistent service's one instance per client (its static `instance`).
#include <string>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"

namespace engine {

// The current client's instance of T; none outside a frame or before one claimed it.
template <class T>
T* ClientInstance() {
  Client* c = Client::currentOrNull();
  return c ? c->Instance<T>().get() : nullptr;
}

// From Awake: the first copy becomes its client's instance and survives scene
// loads; a later copy destroys its own object. True when `self` is the instance.
template <class T>
bool ClaimClientInstance(T& self) {
  auto& slot = self.client().template Instance<T>();
  if (slot && slot.get() != &self) {
    self.scene().Destroy(&self.gameObject());
    return false;
  }
  slot = &self;
  self.scene().DontDestroyOnLoad(&self.gameObject());
  return true;
}

// The current client's instance, made on a new persistent object named
// `objectName` when there is none (or its object is gone). Main thread only.
template <class T>
T* ClientInstanceOrCreate(const std::string& objectName) {
  Client* c = Client::currentOrNull();
  if (!c) return nullptr;
  auto& slot = c->Instance<T>();
  if (!slot) {
    GameObject* go = c->scene().CreateGameObject(objectName);
    slot = &go->template AddComponent<T>();
    c->scene().DontDestroyOnLoad(go);
  }
  return slot.get();
}

}  // namespace engine
