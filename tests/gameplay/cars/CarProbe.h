/*
 * Registers a component that records damage calls, adds templates carrying it to a copy of the car
 * content, and gives tests a match fixture running on that content. A test calls Start first,
 * because it creates the match that the probe and log helpers use. It can then spawn a probe over
 * the network, hand a car a made-up contact, step the match and read what the probe recorded.
 */
#pragma once
// A stand-in character for car tests: a networked object tagged as asked
// whose view answers the character damage call and records each one.
#include <optional>
#include <string>
#include <vector>

#include "CarFixture.h"
#include "gameplay/cars/CarDamage.h"
#include "platform/engine/Content.h"
#include "platform/physics/Collision.h"

namespace cartest {

class DamageProbe : public engine::Component {
 public:
  // RPC_TakeDamage fills this by position, so the field order must match its push_back.
  struct Hit {
    engine::Vec3 from;
    float damage;
    std::optional<int> attacker;
    bool push;
    float pushMultiplier;
  };
  std::vector<Hit> hits;
  // Without a NetView on the same object nothing is registered and no networked call reaches the
  // probe, so the templates below list both components.
  void Awake() override {
    if (auto* v = GetComponent<net::NetView>()) v->registerRpc("RPC_TakeDamage", this, &DamageProbe::RPC_TakeDamage);
  }
  // The trailing optional string is accepted to fit the call but is not recorded.
  void RPC_TakeDamage(engine::Vec3 from, float damage, std::optional<int> attacker, bool push, float pushMultiplier,
                      std::optional<std::string>) {
    hits.push_back({from, damage, attacker, push, pushMultiplier});
  }
  static void Fields(engine::FieldTable<DamageProbe>&) {}
};

// The car scene plus the probe templates "ProbeNPC" and "ProbePlayer".
inline std::shared_ptr<const engine::Content> ProbeContent() {
  // The static runs the lambda once per process, so the component is registered a single time. The
  // templates go into a copy, not into the object CarContent() returns.
  static std::shared_ptr<const engine::Content> content = [] {
    engine::ComponentRegistry::Global().Register<DamageProbe>("DamageProbe");
    auto c = std::make_shared<engine::Content>(*CarContent());
    for (const char* tag : {"NPC", "Player"})
      c->AddTemplate(std::string("Probe") + tag,
                     engine::Json::parse(std::string(R"({"name": "Probe", "tag": ")") + tag +
                                         R"(", "components": [{"type": "NetView"}, {"type": "DamageProbe"}]})"));
    return c;
  }();
  return content;
}

// Pixels of the car's damage decal that show.
inline int Revealed(const gameplay::CarController& car) {
  // Counts pixels with non-zero alpha; a car without a damage part or texture gives 0.
  int n = 0;
  if (car.carDamage && car.carDamage->damageTexture)
    for (const auto& px : car.carDamage->damageTexture->GetPixels32()) n += px.a > 0;
  return n;
}

class CarProbeMatch : public CarMatch {
 protected:
  void Start(int clients) {
    testsupport::MultiClientOptions o;
    o.content = ProbeContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("cars"));
    for (int i = 0; i < clients; ++i) ASSERT_TRUE(mc->net(i).loadLevel("CarTestScene"));
    mc->Step(3);
  }
  DamageProbe* Probe(int i, const std::string& tag, engine::Vec3 at) {
    return mc->With(i, [&]() -> DamageProbe* {
      engine::GameObject* go = mc->net(i).instantiate("Probe" + tag, at, engine::QuatIdentity(), 0);
      return go ? go->GetComponent<DamageProbe>() : nullptr;
    });
  }
  // What a collision of client i's car with `other` reports, touching at `point`.
  static physics::Collision Contact(engine::GameObject& other, engine::Vec3 point) {
    // Only the other object, its transform and one contact point are filled in; the remaining
    // fields keep their defaults.
    physics::Collision c;
    c.gameObject = &other;
    c.transform = &other.transform();
    physics::ContactPoint p;
    p.point = point;
    c.contacts.push_back(p);
    return c;
  }
  int Errors(int i) {
    int n = 0;
    // Relies on LogLevel being ordered by severity, so that Error and anything above it count.
    for (auto& e : mc->client(i).log().History()) n += e.level >= engine::LogLevel::Error;
    return n;
  }
  bool Logged(int i, const std::string& text) {
    for (auto& e : mc->client(i).log().History())
      if (e.message.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace cartest
