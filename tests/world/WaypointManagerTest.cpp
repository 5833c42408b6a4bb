/*
 * Checks how positions are mapped to districts and to the nearest waypoint, and how the waypoint
 * graph copes with gaps and bad links. One fixture builds a small graph in code: a manager lists
 * districts, districts list groups, and groups list waypoints. A table of positions is then run
 * through both queries, and a second test destroys a district and tries a manager with no
 * districts. The last test loads a similar graph from JSON with faults in it, and reads the log as
 * well as the query results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/engine/Engine.h"
#include "world/RegisterTypes.h"
#include "world/WaypointManager.h"

using namespace engine;
using namespace world;

namespace {

// Three districts on a line: 0 and 1 share the border x = 10, 1 and 2 overlap for x in 20..30.
//
//   district 0: x -10..10, z -10..10   group g0a: A (0,0,0), B (5,0,0)
//   district 1: x  10..30, z -10..10   group g1a: C (20,0,0), D (15,0,0); group g1b: F (20,0,4)
//   district 2: x  20..40, z  -5..5    group g2a: E (35,0,0)
class WaypointGraph : public ::testing::Test {
 protected:
  // Runs before each test, so a test may destroy parts of the graph without affecting another. The
  // order of the calls matters: District appends to the manager's list, so D0, D1 and D2 get
  // indices 0, 1 and 2, which the expected values rely on.
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"graph", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope scope(*client);
    GameObject* root = scene().CreateGameObject("Graph");
    root->SetActive(false);  // filled first, checked when it wakes
    manager = &root->AddComponent<WaypointManager>();
    auto* d0 = District(root, "D0", {-10, 0, 10}, {10, 0, -10});
    auto* d1 = District(root, "D1", {10, 0, 10}, {30, 0, -10});
    auto* d2 = District(root, "D2", {20, 0, 5}, {40, 0, -5});
    Group(d0, "g0a", {{"A", {0, 0, 0}}, {"B", {5, 0, 0}}});
    Group(d1, "g1a", {{"C", {20, 0, 0}}, {"D", {15, 0, 0}}});
    Group(d1, "g1b", {{"F", {20, 0, 4}}});
    Group(d2, "g2a", {{"E", {35, 0, 0}}});
    root->SetActive(true);
  }
  Scene& scene() { return client->scene(); }

  // The first corner holds the smallest x and largest z, the second the largest x and smallest z.
  // The object is a child of the inactive root, so it is filled in before it wakes.
  WaypointDistrict* District(GameObject* root, const char* name, Vec3 ul, Vec3 dr) {
    GameObject* go = scene().CreateGameObject(name, &root->transform());
    auto& d = go->AddComponent<WaypointDistrict>();
    d.upperLeftCoordinate = ul;
    d.downerRightCoordinate = dr;
    manager->districts.emplace_back(&d);
    return &d;
  }
  // Waypoints are appended in the order given, and that order decides ties: A comes before B, so x
  // = 2.5, which is 2.5 from both, yields A.
  void Group(WaypointDistrict* d, const char* name, std::vector<std::pair<std::string, Vec3>> points) {
    GameObject* go = scene().CreateGameObject(name, &d->transform());
    auto& g = go->AddComponent<WaypointGroup>();
    for (auto& [n, p] : points) {
      GameObject* w = scene().CreateGameObject(n, &go->transform());
      w->transform().SetPosition(p);
      g.waypoints.emplace_back(&w->AddComponent<Waypoint>());
    }
    d->waypointGroups.emplace_back(&g);
  }

  std::unique_ptr<Client> client;
  // Points into the client's scene, so it is usable only while client exists.
  WaypointManager* manager = nullptr;
};

struct Case {
  const char* what;
  Vec3 position;
  int district;                       // GetDistrictIndex
  const char* closest;                // FindClosestWaypoint's waypoint
  // Being outside is expressed in two ways: GetDistrictIndex gives -1, while this is the district
  // that owns the waypoint found. At x = 60 they differ: -1, but E at distance 25 belongs to
  // district 2.
  std::optional<int> closestDistrict; // and its district
};

TEST_F(WaypointGraph, DistrictAndClosestWaypointQueries) {
  const Case cases[] = {
      {"inside district 0", {1, 0, 1}, 0, "A", 0},
      {"on the shared border: the earlier district; equally near B and D: the earlier district's", {10, 0, 0}, 0, "B", 0},
      {"on district 0's outer corner", {-10, 0, 10}, 0, "A", 0},
      {"where districts 1 and 2 overlap: the earlier one", {25, 0, 0}, 1, "C", 1},
      {"only in district 2", {38, 0, 0}, 2, "E", 2},
      {"on district 2's far corner", {40, 0, -5}, 2, "E", 2},
      {"height is ignored for districts, not for distance", {0, 50, 0}, 0, "A", 0},
      {"just outside district 0", {-10.01f, 0, 0}, -1, "A", 0},
      {"outside every district: still the nearest waypoint, with its district", {60, 0, 0}, -1, "E", 2},
      {"equally near A and B of one group: the earlier in the list", {2.5f, 0, 0}, 0, "A", 0},
      {"equally near C and F of two groups: the earlier group", {20, 0, 2}, 1, "C", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager->GetDistrictIndex(c.position), c.district);
    auto [wp, district] = manager->FindClosestWaypoint(c.position);
    // A null waypoint ends the whole test here, before the name lookup below dereferences it; the
    // remaining cases are then not run.
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp->gameObject().name(), c.closest);
    EXPECT_EQ(district, c.closestDistrict);
  }
}

TEST_F(WaypointGraph, EmptyAndMissingEntries) {
  // A district gone from the list keeps the others' indices; nothing is found in it.
  manager->districts[0]->gameObject().scene().Destroy(&manager->districts[0]->gameObject());
  client->Step(0.02f);
  EXPECT_EQ(manager->GetDistrictIndex({1, 0, 1}), -1);
  // This point lies in districts 1 and 2. Had the list closed up after the removal, the answer
  // would be 0.
  EXPECT_EQ(manager->GetDistrictIndex({25, 0, 0}), 1);
  auto [wp, district] = manager->FindClosestWaypoint({0, 0, 0});
  ASSERT_NE(wp, nullptr);
  // With A and B gone, D at distance 15 beats C at 20.
  EXPECT_EQ(wp->gameObject().name(), "D");
  EXPECT_EQ(district, 1);

  // The scope opened in SetUp ended when it returned, so the client is made current again before
  // objects are added.
  CurrentClientScope scope(*client);
  GameObject* go = scene().CreateGameObject("Empty");
  auto& empty = go->AddComponent<WaypointManager>();
  // This object is active when the component is added, so the warning is expected at once, without
  // a step.
  EXPECT_TRUE(client->log().Contains("WaypointManager 'Empty' has no waypoints"));
  auto [none, noDistrict] = empty.FindClosestWaypoint({0, 0, 0});
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(noDistrict.has_value());
  EXPECT_EQ(empty.GetDistrictIndex({0, 0, 0}), -1);
}

// The same checks from a scene file with broken references: it loads, says what is wrong, and works.
TEST(WaypointSceneFile, BrokenReferencesLoadWithWarningsNamingTheObject) {
  // The scene names its components by type strings, so the types are registered before it is
  // loaded.
  world::RegisterTypes();
  auto content = std::make_shared<Content>();
  content->AddScene("Broken", Json::parse(R"({
    "name": "Broken",
    "objects": [
      {"name": "Graph", "components": [{"type": "WaypointManager", "districts": ["d0", "gone"]}], "children": [
        {"id": "d0", "name": "Centre", "components": [{"type": "WaypointDistrict", "waypointGroups": ["g0"],
          "upperLeftCoordinate": [10, 0, -10], "downerRightCoordinate": [-10, 0, 10]}], "children": [
          {"id": "g0", "name": "Block", "components": [{"type": "WaypointGroup", "waypoints": ["a", "b", "ghost"]}], "children": [
            {"id": "a", "name": "WpA", "position": [0, 0, 0],
             "components": [{"type": "Waypoint", "nextWaypoints": ["b", "nowhere"], "previousWaypoints": ["a"]}]},
            {"id": "b", "name": "WpB", "position": [4, 0, 0],
             "components": [{"type": "Waypoint", "nextWaypoints": [], "previousWaypoints": ["a"]}]}
          ]}
        ]}
      ]}
    ]})"),
                      "Broken.json");
  Client client(ClientOptions{"broken", 1, "", "", content});
  CurrentClientScope scope(client);
  ASSERT_TRUE(client.scene().LoadSceneNow("Broken"));
  const Log& log = client.log();
  EXPECT_TRUE(log.Contains("no object with id 'nowhere'"));
  EXPECT_TRUE(log.Contains("Waypoint 'WpA': nextWaypoints[1] links to nothing"));
  EXPECT_TRUE(log.Contains("Waypoint 'WpA': previousWaypoints[0] links to the waypoint itself"));
  EXPECT_TRUE(log.Contains("WaypointManager 'Graph': district 1 is missing"));
  EXPECT_TRUE(log.Contains("WaypointGroup 'Block': waypoints[2] is missing"));
  EXPECT_TRUE(log.Contains("WaypointDistrict 'Centre': upperLeftCoordinate and downerRightCoordinate are swapped"));

  auto* manager = client.scene().FindObjectOfType<WaypointManager>();
  ASSERT_NE(manager, nullptr);
  // Taken as written, the corners run from x = 10 to x = -10, a range that contains no point.
  EXPECT_EQ(manager->GetDistrictIndex({0, 0, 0}), 0) << "the swapped corners were put in order";
  auto* a = client.scene().Find("WpA")->GetComponent<Waypoint>();
  // Of "b" and "nowhere" only the link to WpB stays, so the bad entry is dropped and not kept as a
  // null.
  ASSERT_EQ(a->nextWaypoints.size(), 1u);
  EXPECT_EQ(a->nextWaypoints[0]->gameObject().name(), "WpB");
  EXPECT_TRUE(a->previousWaypoints.empty()) << "a route start";
  // WpB is 1 away and WpA 3, and the missing third entry of the group must not disturb the search.
  auto [wp, district] = manager->FindClosestWaypoint({3, 0, 0});
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(wp->gameObject().name(), "WpB");
  EXPECT_EQ(district, 0);
}

}  // namespace
