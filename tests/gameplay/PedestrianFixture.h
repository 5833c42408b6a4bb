/*
 * Builds an in-process multiplayer session for the pedestrian tests. Start copies the repository
 * content, adds the scene described by the JSON below, opens a room and lets each phone load that
 * level, then returns once every phone sees every character. Spawn makes a networked pedestrian on
 * one phone and waits for the copies; Copy and Character then find a given phone's own instance of
 * the same object. Everything runs on the shared mc, and time moves only when a test steps it.
 */
#pragma once
// A small walkable match scene for pedestrians: flat ground, a building, a
// platform reached by one navigation link, six waypoints (w3 is a dead end,
// w4 sits on the platform), the hub, the pedestrian registry and a master pool, played by a
// few phones on the in-process hub with the pool of networked objects installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/GameObject.h"
#include "platform/net/NetView.h"
#include "rooms/PlayerManager.h"
#include "support/ContentFixture.h"
#include "support/MultiClient.h"
#include "world/LocalPrefabPool.h"
#include "world/Waypoint.h"

namespace pedtest {

// Components refer to other objects by id, so a waypoint needs its id as well as its name. Heights
// have to agree: the ground's top is -0.5 + 0.5 = 0, and the platform's is 0.25 + 0.25 = 0.5,
// which is where w4 and the link's end point lie. The platform's near edge is at x = -10 + 2 = -8,
// so the link starts 0.7 before it and ends 0.5 inside. Moving or resizing one of these means
// moving the others.
inline const char* kSceneJson = R"({
  "name": "PedTestScene",
  "objects": [
    {"name": "NavMesh", "components": [{"type": "NavMeshSurface", "layers": ["Build"]}]},
    {"name": "Ground", "layer": "Build", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
    {"name": "Building", "layer": "Build", "position": [10, 1.5, 10], "components": [{"type": "BoxCollider", "size": [6, 3, 6]}]},
    {"name": "Platform", "layer": "Build", "position": [-10, 0.25, -10], "components": [{"type": "BoxCollider", "size": [4, 0.5, 4]}]},
    {"name": "Hop", "components": [{"type": "NavMeshLink", "startPoint": [-7.3, 0, -10], "endPoint": [-8.5, 0.5, -10], "width": 1}]},
    {"name": "WaypointsPedestrian", "components": [{"type": "WaypointManager", "districts": ["d0", "d1"]}], "children": [
      {"id": "d0", "name": "District0", "components": [{"type": "WaypointDistrict", "waypointGroups": ["g0"],
        "upperLeftCoordinate": [-20, 0, 20], "downerRightCoordinate": [0, 0, -20]}], "children": [
        {"id": "g0", "name": "Group0", "components": [{"type": "WaypointGroup", "waypoints": ["w4", "w5"]}], "children": [
          {"id": "w4", "name": "w4", "position": [-9, 0.5, -10], "components": [{"type": "Waypoint", "previousWaypoints": ["w5"]}]},
          {"id": "w5", "name": "w5", "position": [-4, 0, -10], "components": [{"type": "Waypoint", "nextWaypoints": ["w4"]}]}]}]},
      {"id": "d1", "name": "District1", "components": [{"type": "WaypointDistrict", "waypointGroups": ["g1"],
        "upperLeftCoordinate": [0.5, 0, 20], "downerRightCoordinate": [20, 0, -20]}], "children": [
        {"id": "g1", "name": "Group1", "components": [{"type": "WaypointGroup", "waypoints": ["w0", "w1", "w2", "w3"]}], "children": [
          {"id": "w0", "name": "w0", "position": [1, 0, 0], "components": [{"type": "Waypoint", "nextWaypoints": ["w1"]}]},
          {"id": "w1", "name": "w1", "position": [5, 0, 0], "components": [{"type": "Waypoint", "nextWaypoints": ["w2"], "previousWaypoints": ["w0"]}]},
          {"id": "w2", "name": "w2", "position": [5, 0, 4], "components": [{"type": "Waypoint", "nextWaypoints": ["w3"], "previousWaypoints": ["w1"]}]},
          {"id": "w3", "name": "w3", "position": [1, 0, 4], "components": [{"type": "Waypoint", "previousWaypoints": ["w2"]}]}]}]}]},
    {"name": "NPCManager", "components": [{"type": "NPCManager"}]},
    {"name": "NPCPool", "components": [{"type": "NetView", "viewId": 5},
      {"type": "NPCPoolManager", "npcPrefab": "NPC", "npcPoolParent": "pooled", "activeNPCParent": "active"}], "children": [
      {"id": "pooled", "name": "Pooled"}, {"id": "active", "name": "Active"}]},
    {"name": "SpawnPoints", "components": [{"type": "WeaponSpawnManager", "weaponData": "WeaponData", "colorBGWeapon": ["#B0B0B0", "#4F8FE0", "#E0A040", "#D05050", "#A060D0"]}]},
    {"name": "KillFeed", "id": "killfeed", "components": [{"type": "KillFeedManager"}, {"type": "KillLeaderboardManager"}]},
    {"name": "WeaponImage", "id": "weaponimage", "components": [{"type": "Image"}]},
    {"name": "AmmoText", "id": "ammo", "components": [{"type": "Text", "text": ""}]},
    {"name": "PlayerManager", "id": "pm", "components": [{"type": "PlayerManager", "playerPrefab": "Player",
      "currentMode": 0, "killFeedManager": "killfeed", "killLeaderboardManager": "killfeed",
      "WeaponImage": "weaponimage", "ammoText": "ammo"}]}
  ]
})";

// Makes a fresh copy on each call, so the added scene stays out of the content object that
// RepoContent hands out.
inline std::shared_ptr<const engine::Content> PedContent() {
  auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
  c->AddScene("PedTestScene", engine::Json::parse(kSceneJson));
  return c;
}

using State = gameplay::NPCController::NPCState;

// The test framework makes a new fixture object for each test, so no session carries over from one
// test to the next.
class Pedestrians : public ::testing::Test {
 protected:
  // Must run before the other helpers, because they all go through mc. It returns void since the
  // ASSERT macros can only be used in a void function. Passing content replaces the standard scene
  // set, but that content must still hold PedTestScene, which Enter loads by name.
  void Start(int clients, std::shared_ptr<const engine::Content> content = nullptr) {
    testsupport::MultiClientOptions o;
    o.content = content ? content : PedContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("peds"));
    for (int i = 0; i < clients; ++i) Enter(i);
    // Up to 300 steps for the characters to spread; a test that began earlier could find Character
    // returning null on some phone.
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);
    // The characters stand aside, out of the pedestrians' way, until a test calls them in.
    for (int i = 0; i < clients; ++i) MoveCharacter(i, {-15.0f + 2.0f * float(i), 0.0f, 15.0f});
    mc->Step(2);
  }
  // The level loads first, because the pool is then built on this phone's scene. Each phone gets a
  // pool of its own.
  void Enter(int i) {
    ASSERT_TRUE(mc->net(i).loadLevel("PedTestScene"));
    mc->net(i).setPool(std::make_shared<world::LocalPrefabPool>(mc->scene(i)));
  }
  // With two phones this needs two characters on each, four in all; a missing or surplus copy on
  // one phone keeps it false.
  bool AllSeeAll() {
    for (int i = 0; i < mc->size(); ++i)
      if (int(mc->scene(i).FindObjectsOfType<gameplay::PlayerController>().size()) != mc->size()) return false;
    return true;
  }
  // Finds phone i's copy of the character that belongs to phone `owner`. The match is by network
  // actor number, not by phone index. Null when that copy does not exist or its view has another
  // owner.
  gameplay::PlayerController* Character(int i, int owner) {
    int actor = mc->net(owner).localActor();
    for (auto* pc : mc->scene(i).FindObjectsOfType<gameplay::PlayerController>())
      if (pc->view() && pc->view()->owner() == actor) return pc;
    return nullptr;
  }
  // Moves the phone's own character, not a remote copy, and stops it so that earlier speed does
  // not carry it off the new spot. Does nothing when the phone has no character.
  void MoveCharacter(int i, engine::Vec3 to) {
    if (auto* pc = Character(i, i)) {
      pc->transform().SetPosition(to);
      if (pc->rb) pc->rb->SetVelocity(engine::Vec3(0.0f));
    }
  }
  // A pedestrian made by phone `owner` over the network; the others' copies arrive at dispatch.
  int Spawn(int owner, engine::Vec3 at) {
    // Runs inside With so that the call is made as the owning phone.
    engine::GameObject* go =
        mc->With(owner, [&] { return mc->net(owner).instantiate("NPC", at, engine::QuatIdentity()); });
    EXPECT_NE(go, nullptr);
    if (!go) return 0;
    int id = go->GetComponent<net::NetView>()->id();
    // Returns only when each phone has a copy that has also started, so tests can use its fields
    // at once. This is EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a timeout the id is still returned and Copy may give null.
    EXPECT_TRUE(mc->RunUntil([&] {
      for (int i = 0; i < mc->size(); ++i)
        if (!Copy(i, id) || !Copy(i, id)->hasStarted) return false;
      return true;
    }, 120));
    return id;
  }
  // One view id names the same pedestrian on every phone. Null for an unknown id or for a view on
  // an object without an NPCController.
  gameplay::NPCController* Copy(int i, int viewId) {
    net::NetView* v = mc->net(i).findView(viewId);
    return v ? v->gameObject().GetComponent<gameplay::NPCController>() : nullptr;
  }
  world::Waypoint* WaypointNamed(int i, const char* name) {
    engine::GameObject* go = mc->scene(i).Find(name);
    return go ? go->GetComponent<world::Waypoint>() : nullptr;
  }
  bool LogHas(int i, const std::string& text) { return mc->client(i).log().Contains(text); }

  // Null until Start has run.
  std::unique_ptr<testsupport::MultiClient> mc;
};

}  // namespace pedtest
