#pragma once
// A flat road for cars: the ground, a short road graph and the hub, on the
// shipped car templates, played by one or more phones on the in-process hub.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gameplay/MatchHost.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "world/WaypointManager.h"
#include "support/ContentFixture.h"
#include "support/MultiClient.h"

namespace cartest {

inline const char* kCarSceneJson = R"({
  "name": "CarTestScene",
  "objects": [
    {"name": "Ground", "layer": "Build", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [600, 1, 600]}]},
    {"name": "CarNPCManager", "components": [{"type": "CarNPCManager"}]}
  ]
})";

inline std::shared_ptr<const engine::Content> CarContent() {
  auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
  c->AddScene("CarTestScene", engine::Json::parse(kCarSceneJson));
  return c;
}

// A match host with nothing but what the cars read: the driving and radio controls and the road graph.
class CarHub : public gameplay::MatchHost {
 public:
  gameplay::DrivingControls controls;
  gameplay::RadioControls radio;
  engine::Ref<world::WaypointManager> roads;
  gameplay::GameMode mode() const override { return gameplay::GameMode::Live; }
  engine::Transform* SpawnTransform() override { return nullptr; }
  bool HasCharacter() const override { return false; }
  void AdoptCharacter(gameplay::PlayerController&) override {}
  engine::Text* AmmoText() const override { return nullptr; }
  world::WaypointManager* PedestrianGraph() const override { return nullptr; }
  world::WeaponSpawnManager* WeaponRegistry() const override { return nullptr; }
  void ReportKill(const gameplay::KillReport&, bool) override {}
  void ReportDeath(gameplay::PlayerController&) override {}
  void CreditKill(net::NetView&, const std::string&) override {}
  const gameplay::KeptCharacter* KeptCharacterOf(int) const override { return nullptr; }
  void ForgetKeptCharacter() override {}
  world::WaypointManager* RoadGraph() const override { return roads.get(); }
  gameplay::DrivingControls CarControls() const override { return controls; }
  gameplay::RadioControls CarRadioControls() const override { return radio; }
};

class CarMatch : public ::testing::Test {
 protected:
  void Start(int clients) {
    testsupport::MultiClientOptions o;
    o.content = CarContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("cars"));
    for (int i = 0; i < clients; ++i) ASSERT_TRUE(mc->net(i).loadLevel("CarTestScene"));
    mc->Step(3);
  }
  // A car of client i over the network, its nose along `headingDeg` (degrees from +x toward +z).
  gameplay::CarController* Spawn(int i, const std::string& templ, engine::Vec3 at, float headingDeg = 0) {
    return mc->With(i, [&]() -> gameplay::CarController* {
      engine::GameObject* go = mc->net(i).instantiate(
          templ, at, gameplay::CarController::BodyRotation(headingDeg * engine::kDeg2Rad), 0);
      return go ? go->GetComponent<gameplay::CarController>() : nullptr;
    });
  }
  // Client i's copy of the car with this view id.
  gameplay::CarController* Copy(int i, int viewId) {
    for (auto* c : mc->scene(i).FindObjectsOfType<gameplay::CarController>())
      if (c->view() && c->view()->id() == viewId) return c;
    return nullptr;
  }

  std::unique_ptr<testsupport::MultiClient> mc;
};

}  // namespace cartest
