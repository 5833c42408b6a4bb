/*
 * Checks the shipped city scene as data: its waypoint graphs, districts, streets, spawn points and
 * navigation mesh. One client loads the scene before the first test and the tests share it, so
 * anything a test adds must be taken out again. Most checks look up a graph by object name and
 * walk its waypoints, comparing their positions with districts, road boxes or the mesh. The last
 * test also steps the client, to let an agent really walk a route.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/engine/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/nav/SceneGeometry.h"
#include "support/ContentFixture.h"
#include "world/CarNPCManager.h"
#include "world/NPCManager.h"
#include "world/WaypointManager.h"
#include "world/WeaponSpawnManager.h"

using namespace engine;
using namespace world;

namespace {

// The match city, loaded once for all the checks below.
class City : public ::testing::Test {
 protected:
  // Only records whether loading worked; the first test asserts it. The scope makes the client
  // current while the scene loads.
  static void SetUpTestSuite() {
    client_ = new Client(ClientOptions{"city", 1, "", "", testsupport::RepoContent()});
    CurrentClientScope scope(*client_);
    loaded_ = client_->scene().LoadSceneNow("DefaultScene");
  }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
  }
  static Scene& scene() { return client_->scene(); }
  // Null when the object or its component is absent, so a renamed graph shows up as a null result.
  static WaypointManager* Graph(const char* name) {
    GameObject* go = scene().Find(name);
    return go ? go->GetComponent<WaypointManager>() : nullptr;
  }
  static Client* client_;
  static bool loaded_;
};
Client* City::client_ = nullptr;
bool City::loaded_ = false;

TEST_F(City, LoadsCleanlyWithItsGraphsAndRegistries) {
  ASSERT_TRUE(loaded_);
  for (auto& e : client_->log().History())
    EXPECT_NE(e.level, LogLevel::Error) << e.message;
  WaypointManager* people = Graph("WaypointsPedestrian");
  WaypointManager* cars = Graph("WaypointsCars");
  ASSERT_NE(people, nullptr);
  ASSERT_NE(cars, nullptr);
  EXPECT_EQ(people->districts.size(), 4u);
  EXPECT_EQ(cars->districts.size(), 4u);
  EXPECT_GE(people->AllWaypoints().size(), 200u);
  EXPECT_GE(cars->AllWaypoints().size(), 100u);
  int buildings = 0;
  // rfind with position 0 matches only at the start of the name, so this is a prefix test.
  for (auto& go : scene().objects())
    if (go && go->name().rfind("Building_", 0) == 0 && go->layer() == Layers::NameToLayer("Build")) ++buildings;
  EXPECT_GE(buildings, 40);

  EXPECT_NE(scene().FindObjectOfType<NPCManager>(), nullptr);
  EXPECT_NE(scene().FindObjectOfType<CarNPCManager>(), nullptr);
  auto* weapons = scene().FindObjectOfType<WeaponSpawnManager>();
  ASSERT_NE(weapons, nullptr);
  ASSERT_EQ(weapons->weaponSpawnPoint.size(), 4u);
  for (auto& set : weapons->weaponSpawnPoint) EXPECT_FALSE(set.Positions().empty());
  ASSERT_NE(weapons->weaponData, nullptr);
  // At least one background colour per weapon category; spare colours are allowed.
  EXPECT_GE(weapons->colorBGWeapon.size(), weapons->weaponData->WeaponsCategory.size());
}

TEST_F(City, EveryWaypointLiesInTheDistrictItIsAuthoredIn) {
  for (const char* name : {"WaypointsPedestrian", "WaypointsCars"}) {
    WaypointManager* g = Graph(name);
    ASSERT_NE(g, nullptr);
    std::set<const Waypoint*> seen;
    for (size_t d = 0; d < g->districts.size(); ++d)
      for (auto& group : g->districts[d]->waypointGroups)
        for (auto& w : group->waypoints) {
          // The set is new for each graph, and insert reports false for a waypoint already met,
          // whether in this district or an earlier one.
          EXPECT_TRUE(seen.insert(w.get()).second) << w->gameObject().name() << " is in two groups";
          // The district worked out from the position must equal the index of the district that
          // lists the waypoint.
          EXPECT_EQ(g->GetDistrictIndex(w->position()), int(d)) << name << ": " << w->gameObject().name();
          // A waypoint needs a way out and a way in, so the graph has no dead ends and no points
          // that can't be arrived at.
          EXPECT_FALSE(w->nextWaypoints.empty()) << w->gameObject().name();
          EXPECT_FALSE(w->previousWaypoints.empty()) << w->gameObject().name();
        }
  }
  // The gang-free centre holds the middle of the city, each gang an outer part.
  WaypointManager* people = Graph("WaypointsPedestrian");
  EXPECT_EQ(people->GetDistrictIndex({0, 0, 0}), 0);
  EXPECT_EQ(people->GetDistrictIndex({-80, 0, 0}), 1);
  EXPECT_EQ(people->GetDistrictIndex({80, 0, 80}), 2);
  EXPECT_EQ(people->GetDistrictIndex({80, 0, -80}), 3);
}

TEST_F(City, CarsDriveOnTheRightAlongTheirLinks) {
  // Street centre lines from the roads' boxes: a long box along x or z.
  std::vector<std::pair<bool, float>> lines;  // (along x, centre line's z or x)
  std::vector<nav::SceneBox> boxes;
  // A road box longer in x than in z runs along x, and its centre line is the box's z: half
  // extents 50 by 4 at z = 20 give {true, 20}.
  ASSERT_TRUE(nav::CollectSceneBoxes(scene(), Layers::GetMask({"Build"}), boxes));
  for (auto& b : boxes)
    if (b.object && b.object->CompareTag("Road"))
      lines.push_back(b.box.halfExtents.x > b.box.halfExtents.z ? std::pair{true, b.box.center.z}
                                                                : std::pair{false, b.box.center.x});
  ASSERT_GE(lines.size(), 4u);
  int straight = 0;
  for (Waypoint* a : Graph("WaypointsCars")->AllWaypoints())
    for (auto& nb : a->nextWaypoints) {
      Vec3 d = nb->position() - a->position();
      Vec3 mid = (nb->position() + a->position()) * 0.5f;
      // Straight means one axis is more than four times the other: (10, 0, 1) is along x, while
      // (10, 0, 3) is skipped as a turn since 10 is less than 12.
      bool alongX = std::fabs(d.x) > 4 * std::fabs(d.z);
      bool alongZ = std::fabs(d.z) > 4 * std::fabs(d.x);
      if (!alongX && !alongZ) continue;  // a turn through a crossing
      // The nearest centre line of a street in the same direction must be on the car's left.
      float best = 1e9f, offset = 0;
      for (auto& [lx, c] : lines)
        if (lx == alongX) {
          // Signed distance from the centre line to the middle of the link. It stays 0 if no
          // street runs this way, and then the side check below fails.
          float o = alongX ? mid.z - c : mid.x - c;
          if (std::fabs(o) < std::fabs(best)) best = o, offset = o;
        }
      ASSERT_LT(std::fabs(offset), 5.0f) << a->gameObject().name() << " is off the street";
      Vec3 left(-d.z, 0, d.x);  // the heading turned a quarter to the left
      // -offset points from the car to the centre line, so a positive product puts that line on
      // the left. Heading (10, 0, 0) at 2 below the line in z has left.z = 10 and offset = -2,
      // giving 20; at 2 above it gives -20 and fails.
      float side = alongX ? left.z * -offset : left.x * -offset;
      EXPECT_GT(side, 0.0f) << a->gameObject().name() << " -> " << nb->gameObject().name();
      ++straight;
    }
  // Keeps the test from passing with next to no links examined.
  EXPECT_GT(straight, 100);
}

TEST_F(City, TheNavigationMeshCoversTheWalks) {
  auto* sys = nav::NavMeshSystem::Find(scene());
  ASSERT_NE(sys, nullptr);
  nav::NavMesh* mesh = sys->mesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_GT(mesh->report().links, 5);
  EXPECT_EQ(mesh->report().droppedLinks, 0);
  auto walks = Graph("WaypointsPedestrian")->AllWaypoints();
  for (Waypoint* w : walks) {
    nav::NavMeshHit hit;
    EXPECT_TRUE(mesh->SamplePosition(w->position(), hit, 0.5f)) << w->gameObject().name() << " is off the mesh";
  }
  // From the centre to every walk point of the city, links onto the plaza and terraces included.
  Vec3 from = scene().Find("pw_0_0_00")->transform().position();
  int partial = 0;
  for (Waypoint* w : walks) {
    nav::NavMeshPath path;
    ASSERT_TRUE(mesh->CalculatePath(from, w->position(), nav::kAllAreas, path)) << w->gameObject().name();
    if (path.status != nav::NavMeshPathStatus::PathComplete) {
      ++partial;
      // Not fatal, so one run names every walk point that can't be reached, and partial gives
      // their number.
      ADD_FAILURE() << w->gameObject().name() << " cannot be reached";
    }
  }
  EXPECT_EQ(partial, 0);
}

TEST_F(City, APedestrianWalksUpToThePlaza) {
  CurrentClientScope scope(*client_);
  GameObject* go = scene().CreateGameObject("Stroller");
  go->transform().SetPosition(scene().Find("pw_0_0_01")->transform().position());
  auto& agent = go->AddComponent<nav::NavMeshAgent>();
  agent.speed = 1.2f;
  ASSERT_TRUE(agent.isOnNavMesh());
  Vec3 top = scene().Find("pw_plaza_0")->transform().position();
  ASSERT_TRUE(agent.SetDestination(top));
  EXPECT_EQ(agent.pathStatus(), nav::NavMeshPathStatus::PathComplete);
  bool jumped = false;
  // At most 1800 frames, or 30 simulated seconds, which is 36 units at speed 1.2. Arrival also
  // requires being off a link, so a small remaining distance in the middle of one doesn't end the
  // walk.
  for (int i = 0; i < 60 * 30 && !(agent.remainingDistance() < 1e-3f && !agent.isOnOffMeshLink()); ++i) {
    client_->Step(1.0f / 60);
    jumped |= agent.isOnOffMeshLink();
  }
  EXPECT_TRUE(jumped) << "the plaza is reached by its steps";
  // Also catches a walk that ran out of frames, since the loop itself reports nothing.
  EXPECT_LT(glm::length(go->transform().position() - top), 0.2f);
  // The scene is shared by the suite, so the stroller must not stay in it.
  scene().Destroy(go);
}

}  // namespace
