/*
 * Gives the physics tests a fresh client per test, short builders for objects, and a recorder for
 * events. SetUp creates the content and the client; scene() and world() go through that client on
 * each call, so they follow it when a test calls SetUp again. The builders return live objects,
 * which Body and Log then extend. Each log keeps its own entries and, through sink, can also
 * append to the shared events list, which holds the order across objects.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RegisterTypes.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

namespace physics_test {

using physics::Collider;
using engine::GameObject;
using engine::Quat;
using engine::Vec3;

// Writes every physics event it hears as "<kind>:<other object>".
struct EventLog : engine::Component {
  std::vector<std::string>* sink = nullptr;
  std::vector<std::string> own;
  // One copy per collision callback, in the order heard. Trigger callbacks add none, so indices
  // here do not line up with those in own.
  std::vector<physics::Collision> collisions;
  void Note(const std::string& s) {
    own.push_back(s);
    // The shared list needs the hearer in front: "TriggerEnter:ball0" in own becomes
    // "zone<TriggerEnter:ball0" in the sink.
    if (sink) sink->push_back(gameObject().name() + "<" + s);
  }
  void OnTriggerEnter(Collider& o) override { Note("TriggerEnter:" + o.gameObject().name()); }
  void OnTriggerStay(Collider& o) override { Note("TriggerStay:" + o.gameObject().name()); }
  void OnTriggerExit(Collider& o) override { Note("TriggerExit:" + o.gameObject().name()); }
  void OnCollisionEnter(const physics::Collision& c) override {
    collisions.push_back(c);
    Note("CollisionEnter:" + c.gameObject->name());
  }
  void OnCollisionStay(const physics::Collision& c) override {
    collisions.push_back(c);
    Note("CollisionStay:" + c.gameObject->name());
  }
  void OnCollisionExit(const physics::Collision& c) override {
    collisions.push_back(c);
    Note("CollisionExit:" + c.gameObject->name());
  }
  size_t Count(const std::string& s) const { return size_t(std::count(own.begin(), own.end(), s)); }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // Tests may call this again for an empty scene; events is not cleared by it.
  void SetUp() override {
    physics::RegisterTypes();
    content = std::make_shared<engine::Content>();
    client = std::make_unique<engine::Client>(engine::ClientOptions{"c1", 7, "", "", content});
  }
  engine::Scene& scene() { return client->scene(); }
  physics::PhysicsWorld& world() { return physics::PhysicsWorld::Of(scene()); }
  // One frame holding exactly one fixed step.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) client->Step(engine::Scene::kFixedDeltaTime);
  }

  GameObject* Object(const std::string& name, const Vec3& pos, int layer = 0) {
    GameObject* go = scene().CreateGameObject(name);
    go->transform().SetPosition(pos);
    go->SetLayer(layer);
    return go;
  }
  // The size is the full extent: {2, 2, 2} at the origin reaches from -1 to 1 on each axis.
  GameObject* Box(const std::string& name, const Vec3& pos, const Vec3& size, int layer = 0, bool trigger = false) {
    GameObject* go = Object(name, pos, layer);
    auto& b = go->AddComponent<physics::BoxCollider>();
    b.SetSize(size);
    b.SetIsTrigger(trigger);
    return go;
  }
  GameObject* Sphere(const std::string& name, const Vec3& pos, float r, int layer = 0, bool trigger = false) {
    GameObject* go = Object(name, pos, layer);
    auto& s = go->AddComponent<physics::SphereCollider>();
    s.SetRadius(r);
    s.SetIsTrigger(trigger);
    return go;
  }
  // Both flags are set before another step can run, so the body is not stepped with the
  // component's defaults.
  physics::Rigidbody& Body(GameObject* go, bool kinematic = false, bool gravity = true) {
    auto& rb = go->AddComponent<physics::Rigidbody>();
    rb.SetIsKinematic(kinematic);
    rb.SetUseGravity(gravity);
    return rb;
  }
  EventLog& Log(GameObject* go) {
    auto& l = go->AddComponent<EventLog>();
    l.sink = &events;
    return l;
  }

  // Declared before client and so destroyed after it, which keeps the logs' sink valid while the
  // client is torn down.
  std::vector<std::string> events;
  std::shared_ptr<engine::Content> content;
  std::unique_ptr<engine::Client> client;
};

inline int Layer(const char* name) { return engine::Layers::NameToLayer(name); }

}  // namespace physics_test
