/*
 * Tests the lists in which the managers keep pedestrians, cars and pickups, and how weapon spots
 * are read from a scene. The lists refuse null and duplicates and stop counting an object once it
 * has been destroyed, so their owners need no explicit removal. The last test loads a scene with a
 * dangling reference and expects the remaining spots to be usable.
 */
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "world/CarNPCManager.h"
#include "world/NPCManager.h"
#include "world/RegisterTypes.h"
#include "world/TakeWeapon.h"
#include "world/WeaponSpawnManager.h"

using namespace engine;
using namespace world;

namespace {

// Does nothing when thrown or reactivated; it exists only to have concrete pedestrians to put in
// the lists.
struct Walker : Pedestrian {
  void FallForwardTest(Quat, GameObject*) override {}
  void Reactivated(NPCSpawner*) override {}
};

class Registries : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"reg", 1, "", "", std::make_shared<Content>()});
  }
  template <class T>
  T* Make(const char* name) {
    // The object is created with this client as the current one; the scope ends when the function
    // returns, while the scene keeps the component that the pointer refers to.
    CurrentClientScope scope(*client);
    return &client->scene().CreateGameObject(name)->AddComponent<T>();
  }
  std::unique_ptr<Client> client;
};

TEST_F(Registries, HoldHandlesIgnoreDuplicatesAndSkipTheGone) {
  auto* npcs = Make<NPCManager>("NPCManager");
  auto* cars = Make<CarNPCManager>("CarNPCManager");
  auto* weapons = Make<WeaponSpawnManager>("WeaponSpawnManager");
  Walker* w1 = Make<Walker>("w1");
  Walker* w2 = Make<Walker>("w2");
  TakeWeapon* p1 = Make<TakeWeapon>("p1");

  EXPECT_TRUE(npcs->NPCControllersList.Add(w1));
  EXPECT_FALSE(npcs->NPCControllersList.Add(w1)) << "a second add of the same pedestrian";
  EXPECT_FALSE(npcs->NPCControllersList.Add(nullptr));
  EXPECT_TRUE(npcs->NPCControllersList.Add(w2));
  EXPECT_EQ(npcs->CountNpc(), 2);
  // The car list accepts a pedestrian as well. Having w1 in two lists lets a single destruction
  // below be checked against both.
  EXPECT_TRUE(cars->CarControllersList.Add(w1));
  EXPECT_EQ(cars->CountCars(), 1);
  EXPECT_TRUE(weapons->TakeWeaponList.Add(p1));
  EXPECT_EQ(weapons->CountWeapons(), 1);

  // A pedestrian destroyed without removing itself no longer counts against the quota.
  client->scene().Destroy(&w1->gameObject());
  client->Step(0.02f);
  EXPECT_EQ(npcs->CountNpc(), 1);
  EXPECT_EQ(cars->CountCars(), 0);
  ASSERT_EQ(npcs->NPCControllersList.Items().size(), 1u);
  EXPECT_EQ(npcs->NPCControllersList.Items()[0], w2);
  // ItemsOf picks entries by their actual type: the surviving pedestrian is found as a Walker, and
  // asking for TakeWeapon gives an empty result.
  EXPECT_EQ(npcs->NPCControllersList.ItemsOf<Walker>().size(), 1u);
  EXPECT_TRUE(npcs->NPCControllersList.ItemsOf<TakeWeapon>().empty());

  EXPECT_TRUE(weapons->TakeWeaponList.Remove(p1));
  EXPECT_FALSE(weapons->TakeWeaponList.Remove(p1));
  EXPECT_EQ(weapons->CountWeapons(), 0);
}

TEST(WeaponSpots, MissingSpotsAreSkippedWithAWarning) {
  world::RegisterTypes();
  auto content = std::make_shared<Content>();
  // No object in the scene has the id "lost", so the second reference of the first group cannot be
  // resolved.
  content->AddScene("Spots", Json::parse(R"({
    "name": "Spots",
    "objects": [
      {"name": "Spawns", "components": [{"type": "WeaponSpawnManager",
        "weaponSpawnPoint": [{"spawnPointTransform": ["s1", "lost"]}, {"spawnPointTransform": ["s2"]}],
        "colorBGWeapon": ["#FFFFFF"]}], "children": [
        {"id": "s1", "name": "Spot1", "position": [1, 0, 2]},
        {"id": "s2", "name": "Spot2", "position": [3, 0, 4]}
      ]}
    ]})"),
                      "Spots.json");
  Client client(ClientOptions{"spots", 1, "", "", content});
  CurrentClientScope scope(client);
  ASSERT_TRUE(client.scene().LoadSceneNow("Spots"));
  EXPECT_TRUE(client.log().Contains("WeaponSpawnManager 'Spawns': weaponSpawnPoint[0].spawnPointTransform[1] is missing"));
  auto* m = client.scene().FindObjectOfType<WeaponSpawnManager>();
  ASSERT_NE(m, nullptr);
  auto spots = m->AllSpots();
  // The spots of both groups come back as one sequence in group order, and the missing one leaves
  // no gap or placeholder.
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0], Vec3(1, 0, 2));
  EXPECT_EQ(spots[1], Vec3(3, 0, 4));
}

}  // namespace
