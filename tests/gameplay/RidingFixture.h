#pragma once
// A walkable street for riding: flat ground with a navigation mesh, a wall,
// a district-0 waypoint pair, the hub and the registries, on the shipped
// character, pedestrian and car templates, played by a few phones on the
// in-process hub with the pool of networked objects installed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gameplay/cars/CarController.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "rooms/PlayerManager.h"
#include "support/ContentFixture.h"
#include "support/MultiClient.h"
#include "world/LocalPrefabPool.h"
#include "world/NPCSpawner.h"

namespace ridetest {

inline const char* kSceneJson = R"({
  "name": "RideTestScene",
  "objects": [
    {"name": "NavMesh", "components": [{"type": "NavMeshSurface", "layers": ["Build"]}]},
    {"name": "Ground", "layer": "Build", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [60, 1, 60]}]},
    {"name": "WaypointsPedestrian", "components": [{"type": "WaypointManager", "districts": ["d0"]}], "children": [
      {"id": "d0", "name": "District0", "components": [{"type": "WaypointDistrict", "waypointGroups": ["g0"],
        "upperLeftCoordinate": [-30, 0, 30], "downerRightCoordinate": [30, 0, -30]}], "children": [
        {"id": "g0", "name": "Group0", "components": [{"type": "WaypointGroup", "waypoints": ["w0", "w1"]}], "children": [
          {"id": "w0", "name": "w0", "position": [-20, 0, 20], "components": [{"type": "Waypoint", "nextWaypoints": ["w1"]}]},
          {"id": "w1", "name": "w1", "position": [-16, 0, 20], "components": [{"type": "Waypoint", "previousWaypoints": ["w0"]}]}]}]}]},
    {"name": "NPCManager", "components": [{"type": "NPCManager"}]},
    {"name": "CarNPCManager", "components": [{"type": "CarNPCManager"}]},
    {"name": "SpawnPoints", "components": [{"type": "WeaponSpawnManager", "weaponData": "WeaponData", "colorBGWeapon": ["#B0B0B0", "#4F8FE0", "#E0A040", "#D05050", "#A060D0"]}]},
    {"name": "KillFeed", "id": "killfeed", "components": [{"type": "KillFeedManager"}, {"type": "KillLeaderboardManager"}]},
    {"name": "WeaponImage", "id": "weaponimage", "components": [{"type": "Image"}]},
    {"name": "AmmoText", "id": "ammo", "components": [{"type": "Text", "text": ""}]},
    {"name": "JoystickLegs", "id": "joylegs", "components": [{"type": "Joystick"}]},
    {"name": "JoystickCorpus", "id": "joycorpus", "components": [{"type": "Joystick"}]},
    {"name": "RadioButton", "id": "radiobutton", "active": false, "components": [{"type": "Button"}]},
    {"name": "RadioPanel", "id": "radiopanel", "active": false, "components": []},
    {"name": "PlayerManager", "id": "pm", "components": [{"type": "PlayerManager", "playerPrefab": "Player",
      "currentMode": 0, "killFeedManager": "killfeed", "killLeaderboardManager": "killfeed",
      "WeaponImage": "weaponimage", "ammoText": "ammo", "joystickLegs": "joylegs", "joystickCorpus": "joycorpus",
      "radioButton": "radiobutton", "radioPanel": "radiopanel"}]}
  ]
})";

inline std::shared_ptr<const engine::Content> RideContent() {
  static std::shared_ptr<const engine::Content> content = [] {
    auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
    c->AddScene("RideTestScene", engine::Json::parse(kSceneJson));
    return c;
  }();
  return content;
}

using gameplay::CarController;
using gameplay::NPCController;
using gameplay::PlayerController;
using State = NPCController::NPCState;

// Distance in the ground plane: a body lands below the point it left the car by.
inline float Flat(engine::Vec3 a, engine::Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

class Riding : public ::testing::Test {
 protected:
  void Start(int clients) {
    testsupport::MultiClientOptions o;
    o.content = RideContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("ride"));
    for (int i = 0; i < clients; ++i) Enter(i);
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);
    // Everyone waits at the edge until a test calls them in.
    for (int i = 0; i < clients; ++i) StandAt(i, {-20.0f + 2.0f * float(i), 0.0f, -20.0f});
    mc->Step(2);
  }
  void Enter(int i) {
    ASSERT_TRUE(mc->net(i).loadLevel("RideTestScene"));
    mc->net(i).setPool(std::make_shared<world::LocalPrefabPool>(mc->scene(i)));
  }
  bool AllSeeAll() {
    for (int i = 0; i < mc->size(); ++i)
      if (int(mc->scene(i).FindObjectsOfType<PlayerController>().size()) != mc->size()) return false;
    return true;
  }
  int Actor(int i) { return mc->net(i).localActor(); }
  // Phone i's copy of the character phone `owner` plays.
  PlayerController* Character(int i, int owner) {
    for (auto* pc : mc->scene(i).FindObjectsOfType<PlayerController>())
      if (pc->view() && pc->view()->owner() == Actor(owner)) return pc;
    return nullptr;
  }
  PlayerController* Own(int i) { return Character(i, i); }
  void StandAt(int i, engine::Vec3 p) {
    if (auto* pc = Own(i)) {
      pc->transform().SetPosition(p);
      if (pc->rb && !pc->rb->isKinematic()) pc->rb->SetVelocity(engine::Vec3(0.0f));
    }
  }

  // A car made by phone `owner` over the network, parked (no AI), its nose along headingDeg.
  int SpawnCar(int owner, engine::Vec3 at, float headingDeg = 0, const std::string& templ = "Car_Sedan") {
    engine::GameObject* go = mc->With(owner, [&] {
      return mc->net(owner).instantiate(templ, at, CarController::BodyRotation(headingDeg * engine::kDeg2Rad), 0);
    });
    EXPECT_NE(go, nullptr);
    if (!go) return 0;
    const int id = go->GetComponent<net::NetView>()->id();
    EXPECT_TRUE(mc->RunUntil([&] {
      for (int i = 0; i < mc->size(); ++i)
        if (mc->net(i).inRoom() && !Car(i, id)) return false;
      return true;
    }, 60));
    for (int i = 0; i < mc->size(); ++i)
      if (CarController* c = Car(i, id)) c->isFollowingWaypoints = false;
    mc->Step(2);
    return id;
  }
  CarController* Car(int i, int id) {
    net::NetView* v = mc->net(i).findView(id);
    return v ? v->gameObject().GetComponent<CarController>() : nullptr;
  }
  // A traffic car with a pedestrian at the wheel, as the spawner leaves one; each phone gets a
  // spawner that fills nothing (no camera, no quota) but throws a hijacked car's driver out.
  void MakeTraffic(int id) {
    for (int i = 0; i < mc->size(); ++i) {
      if (CarController* c = Car(i, id)) c->EnableNPCControlled(true);
      if (!mc->net(i).inRoom() || mc->scene(i).FindObjectOfType<world::NPCSpawner>()) continue;
      mc->With(i, [&] {
        auto& s = mc->scene(i).CreateGameObject("Spawner")->AddComponent<world::NPCSpawner>();
        s.npcPrefab.name = "NPC";
        s.maxCountNPC = 0;
        s.greenBoxSize = s.yellowBoxSize = engine::Vec3(1000, 8, 1000);  // the whole street in view
      });
    }
  }
  engine::GameObject* Door(int i, int carId, const char* name) {
    CarController* car = Car(i, carId);
    engine::Transform* t = car ? car->transform().Find(name) : nullptr;
    return t ? &t->gameObject() : nullptr;
  }
  // Phone i's character walks into the car's door trigger and presses enter (F) for a few frames.
  void PressEnterAt(int i, int carId, const char* door) {
    engine::GameObject* d = Door(i, carId, door);
    ASSERT_NE(d, nullptr);
    engine::Vec3 p = d->transform().position();
    StandAt(i, {p.x, 0.05f, p.z});
    mc->Step(2);
    mc->client(i).input().SetKey("f", true);
    mc->Step(4);
    mc->client(i).input().SetKey("f", false);
  }
  void Board(int i, int carId, const char* door) {
    PressEnterAt(i, carId, door);
    mc->RunFor(1.2f);
  }
  void PressLeave(int i) {
    mc->client(i).input().SetKey("r", true);
    mc->Step(2);
    mc->client(i).input().SetKey("r", false);
  }
  // Where phone i sees `who`: "Driver", "Passengers" (its seat's name) or "" (on foot).
  std::string SeatOf(int i, int owner) {
    PlayerController* pc = Character(i, owner);
    engine::Transform* p = pc ? pc->transform().parent() : nullptr;
    return p ? p->gameObject().name() : std::string();
  }
  // A static wall on every phone (layer Build).
  void Wall(engine::Vec3 at, engine::Vec3 size) {
    for (int i = 0; i < mc->size(); ++i) {
      mc->With(i, [&] {
        engine::GameObject* go = mc->scene(i).CreateGameObject("TestWall");
        go->SetLayer(engine::Layers::NameToLayer("Build"));
        go->transform().SetPosition(at);
        go->AddComponent<physics::BoxCollider>().SetSize(size);
      });
    }
  }
  NPCController* Pedestrian(int i, int id) {
    net::NetView* v = mc->net(i).findView(id);
    return v ? v->gameObject().GetComponent<NPCController>() : nullptr;
  }
  int SpawnPedestrian(int owner, engine::Vec3 at) {
    engine::GameObject* go =
        mc->With(owner, [&] { return mc->net(owner).instantiate("NPC", at, engine::QuatIdentity()); });
    EXPECT_NE(go, nullptr);
    if (!go) return 0;
    const int id = go->GetComponent<net::NetView>()->id();
    EXPECT_TRUE(mc->RunUntil([&] {
      for (int i = 0; i < mc->size(); ++i)
        if (mc->net(i).inRoom() && (!Pedestrian(i, id) || !Pedestrian(i, id)->hasStarted)) return false;
      return true;
    }, 120));
    return id;
  }
  // The car exit (0 left, 1 right, 2 centre) nearest to phone i's own character, within a unit; else -1.
  int NearestExit(int i, int carId) {
    CarController* car = Car(i, carId);
    int best = -1;
    float d = 1.0f;
    for (int k = 0; k < 3 && car; ++k)
      if (float f = Flat(Own(i)->transform().position(), car->ExitPoint(k)->position()); f < d) d = f, best = k;
    return best;
  }
  int PedestrianCount(int i) { return int(mc->scene(i).FindObjectsOfType<NPCController>().size()); }
  bool Logged(int i, const std::string& text) { return mc->client(i).log().Contains(text); }

  std::unique_ptr<testsupport::MultiClient> mc;
};

}  // namespace ridetest
