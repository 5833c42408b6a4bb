#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSystem.h"

using namespace engine;
using namespace nav;

namespace {

// A 40 x 40 yard with a wall across its middle, a platform 1.5 high in one
// corner and an island beyond a 10-wide gap.
//
//   z
//   ^      +---+ platform (7..13, 7..13), top 1.5
//   |   |  +---+
//   |   |  wall x = 0, z -8..8, 3 high
//   +---|-----------> x          island x 30..40
NavGeometry Yard() {
  NavGeometry g;
  g.AddBox({{0, -0.5f, 0}, QuatIdentity(), {20, 0.5f, 20}, "ground"});
  g.AddBox({{0, 1.5f, 0}, QuatIdentity(), {0.5f, 1.5f, 8}, "wall"});
  g.AddBox({{10, 0.75f, 10}, QuatIdentity(), {3, 0.75f, 3}, "platform"});
  g.AddBox({{35, -0.5f, 0}, QuatIdentity(), {5, 0.5f, 5}, "island"});
  return g;
}

NavBuildSettings SmallTiles() {
  NavBuildSettings s;
  s.tileSize = 64;  // several tiles, so paths and links cross tile borders
  return s;
}

OffMeshLinkData PlatformLink(float cost = -1, float z = 10) {
  OffMeshLinkData l;
  l.start = {5, 0, z};
  l.end = {8.5f, 1.5f, z};
  l.width = 1;
  l.bidirectional = true;
  l.costModifier = cost;
  l.name = "ramp";
  return l;
}

float FlatDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(NavMeshBuild, YardBuildsAcrossTilesWithItsLink) {
  NavBuildReport report;
  auto mesh = NavMesh::Build(Yard(), SmallTiles(), {PlatformLink()}, &report);
  ASSERT_TRUE(mesh);
  EXPECT_GT(report.tiles, 4);
  EXPECT_GT(report.polygons, 0);
  EXPECT_EQ(report.links, 1);
  EXPECT_EQ(report.droppedLinks, 0);
}

TEST(NavMeshBuild, BadInputFailsWithAReason) {
  NavBuildReport report;
  EXPECT_FALSE(NavMesh::Build(NavGeometry{}, NavBuildSettings{}, {}, &report));
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_NE(report.warnings.back().find("no geometry"), std::string::npos);

  NavBuildSettings bad;
  bad.cellSize = 0;
  EXPECT_FALSE(NavMesh::Build(Yard(), bad, {}, &report));

  NavGeometry g = Yard();
  g.AddBox({{NAN, 0, 0}, QuatIdentity(), {1, 1, 1}, "broken"});
  OffMeshLinkData farLink = PlatformLink();
  farLink.start = {100, 0, 100};  // over nothing
  OffMeshLinkData wrongArea = PlatformLink();
  wrongArea.area = 40;
  auto mesh = NavMesh::Build(g, SmallTiles(), {farLink, wrongArea}, &report);
  ASSERT_TRUE(mesh) << "a broken box is left out, the rest builds";
  EXPECT_EQ(report.droppedLinks, 1);
  bool areaWarned = false;
  for (auto& w : report.warnings) areaWarned |= w.find("outside 0..15") != std::string::npos;
  EXPECT_TRUE(areaWarned);
}

class NavMeshQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mesh_ = NavMesh::Build(Yard(), SmallTiles(), {PlatformLink()}).release(); }
  static void TearDownTestSuite() {
    delete mesh_;
    mesh_ = nullptr;
  }
  static NavMesh* mesh_;
};
NavMesh* NavMeshQueries::mesh_ = nullptr;

TEST_F(NavMeshQueries, NearestPointWithinRadiusAndAreaMask) {
  ASSERT_TRUE(mesh_);
  NavMeshHit hit;
  ASSERT_TRUE(mesh_->SamplePosition({-10, 1, 5}, hit, 2.0f));
  EXPECT_NEAR(hit.position.y, 0.0f, 0.15f);
  EXPECT_NEAR(hit.distance, 1.0f, 0.15f);
  EXPECT_EQ(hit.mask, 1 << kWalkableArea);

  EXPECT_FALSE(mesh_->SamplePosition({-10, 5, 5}, hit, 2.0f)) << "5 above the ground is outside a radius of 2";
  EXPECT_FALSE(hit.hit);
  EXPECT_FALSE(mesh_->SamplePosition({-10, 1, 5}, hit, 2.0f, 1 << 3)) << "the ground is not on area 3";
  EXPECT_FALSE(mesh_->SamplePosition({-10, 1, 5}, hit, -1.0f));

  // A box is solid: the ground under the wall is not walkable, so the nearest point is beside it.
  ASSERT_TRUE(mesh_->SamplePosition({0, 0, 0}, hit, 3.0f));
  EXPECT_GE(std::fabs(hit.position.x), 0.5f);
  // On top of the platform.
  ASSERT_TRUE(mesh_->SamplePosition({10, 2, 10}, hit, 1.0f));
  EXPECT_NEAR(hit.position.y, 1.5f, 0.15f);
}

TEST_F(NavMeshQueries, PathIsCompletePartialOrInvalid) {
  ASSERT_TRUE(mesh_);
  NavMeshPath path;
  // Around the wall.
  ASSERT_TRUE(mesh_->CalculatePath({-5, 0, 0}, {5, 0, 0}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.corners.size(), 3u);
  EXPECT_GT(path.Length(), 16.0f) << "the path goes round the wall's end, not through it";
  EXPECT_NEAR(FlatDistance(path.corners.back(), {5, 0, 0}), 0.0f, 0.05f);

  // The island cannot be reached: the path ends at the yard's edge.
  ASSERT_TRUE(mesh_->CalculatePath({-5, 0, 0}, {35, 0, 0}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
  EXPECT_LT(path.corners.back().x, 20.5f);

  // Off the mesh: no path at all.
  EXPECT_FALSE(mesh_->CalculatePath({-5, 0, 0}, {-5, 0, 80}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
  EXPECT_TRUE(path.corners.empty());
  EXPECT_FALSE(mesh_->CalculatePath({-5, 40, 0}, {5, 0, 0}, kAllAreas, path));

  // The platform is reached through the link only; without link areas in the mask it is partial.
  ASSERT_TRUE(mesh_->CalculatePath({0, 0, 15}, {10, 1.5f, 10}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  auto noLink = NavMesh::Build(Yard(), SmallTiles(), {});
  ASSERT_TRUE(noLink);
  ASSERT_TRUE(noLink->CalculatePath({0, 0, 15}, {10, 1.5f, 10}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
}

TEST(NavMeshLinkCost, ACostlyLinkIsPassedOverForACheapOne) {
  // Two links onto the platform; the one with a high cost loses even though it is nearer.
  OffMeshLinkData nearDear = PlatformLink(1000.0f, 8);
  OffMeshLinkData farCheap = PlatformLink(-1.0f, 12);
  auto mesh = NavMesh::Build(Yard(), SmallTiles(), {nearDear, farCheap});
  ASSERT_TRUE(mesh);
  NavMeshPath path;
  ASSERT_TRUE(mesh->CalculatePath({2, 0, 4}, {10, 1.5f, 9}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  bool viaCheap = false;
  for (auto& c : path.corners) viaCheap |= FlatDistance(c, {5, 0, 12}) < 0.6f;
  EXPECT_TRUE(viaCheap);
}

// ---- the agent ------------------------------------------------------------------

class NavAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"nav", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope scope(*client);
    ASSERT_TRUE(NavMeshSystem::Of(scene()).Build(Yard(), SmallTiles(), {PlatformLink()}));
  }
  Scene& scene() { return client->scene(); }
  NavMeshAgent& MakeAgent(const Vec3& at, const char* name = "walker") {
    CurrentClientScope scope(*client);
    GameObject* go = scene().CreateGameObject(name);
    go->transform().SetPosition(at);
    auto& a = go->AddComponent<NavMeshAgent>();
    a.speed = 3;
    a.updateRotation = false;
    return a;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) client->Step(1.0f / 60.0f);
  }
  // Steps until the predicate holds; false after `seconds` of scene time.
  template <class F>
  bool RunUntil(F f, float seconds = 30) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      if (f()) return true;
      client->Step(1.0f / 60.0f);
    }
    return f();
  }
  std::unique_ptr<Client> client;
};

TEST_F(NavAgentTest, PlacedOnTheMeshWhenEnabledAndForgetsItsPathWhenDisabled) {
  NavMeshAgent& a = MakeAgent({-10, 0.8f, -10});
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f) << "snapped down onto the ground";
  EXPECT_FALSE(a.hasPath());
  EXPECT_EQ(a.remainingDistance(), 0.0f);

  NavMeshAgent& lost = MakeAgent({-10, 0, 70}, "lost");
  EXPECT_FALSE(lost.isOnNavMesh());
  EXPECT_FALSE(lost.SetDestination({0, 0, 0}));
  EXPECT_TRUE(client->log().Contains("not close enough to the navigation mesh"));

  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  EXPECT_TRUE(a.hasPath());
  a.SetEnabled(false);
  EXPECT_FALSE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath());
  a.SetEnabled(true);
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_FALSE(a.hasPath());
}

TEST_F(NavAgentTest, ReachesItsDestinationRoundTheWall) {
  NavMeshAgent& a = MakeAgent({-5, 0, 0});
  ASSERT_TRUE(a.SetDestination({5, 0, 0}));
  EXPECT_FALSE(a.pathPending());
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  float first = a.remainingDistance();
  EXPECT_GT(first, 16.0f);
  Frames(30);
  EXPECT_GT(glm::length(a.velocity()), 1.0f);
  EXPECT_LT(a.remainingDistance(), first);
  float maxAbsZ = 0;
  ASSERT_TRUE(RunUntil([&] {
    maxAbsZ = std::max(maxAbsZ, std::fabs(a.transform().position().z));
    return a.remainingDistance() < 1e-3f && glm::length(a.velocity()) == 0.0f;
  }));
  EXPECT_LT(FlatDistance(a.transform().position(), {5, 0, 0}), 0.05f);
  EXPECT_GT(maxAbsZ, 8.0f) << "it walked round the end of the wall";
  EXPECT_LT(FlatDistance(a.destination(), {5, 0, 0}), 0.05f);
}

TEST_F(NavAgentTest, StopKeepsThePathAndResumeGoesOn) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  Frames(20);
  a.Stop();
  Frames(1);
  Vec3 held = a.transform().position();
  Frames(30);
  EXPECT_EQ(a.transform().position(), held);
  EXPECT_EQ(a.velocity(), Vec3(0.0f));
  EXPECT_TRUE(a.hasPath());
  a.Resume();
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {-10, 0, 10}), 0.05f);
}

TEST_F(NavAgentTest, PartialPathEndsAtTheNearestReachablePoint) {
  NavMeshAgent& a = MakeAgent({10, 0, 0});
  ASSERT_TRUE(a.SetDestination({35, 0, 0}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathPartial);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(a.transform().position().x, 20.0f);
  EXPECT_GT(a.transform().position().x, 19.0f);
}

TEST_F(NavAgentTest, CrossesAnOffMeshLinkOnItsOwn) {
  NavMeshAgent& a = MakeAgent({0, 0, 15});
  ASSERT_TRUE(a.SetDestination({10, 1.5f, 10}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  ASSERT_TRUE(RunUntil([&] { return a.isOnOffMeshLink(); }));
  EXPECT_EQ(a.currentOffMeshLinkData().name, "ramp");
  ASSERT_TRUE(RunUntil([&] { return !a.isOnOffMeshLink(); }));
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_NEAR(a.transform().position().y, 1.5f, 0.15f);
  EXPECT_LT(FlatDistance(a.transform().position(), {10, 0, 10}), 0.05f);

  // And back down, the link being two-way.
  ASSERT_TRUE(a.SetDestination({0, 0, 15}));
  EXPECT_EQ(a.pathStatus(), NavMeshPathStatus::PathComplete);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f && !a.isOnOffMeshLink(); }));
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f);
}

TEST_F(NavAgentTest, WithoutAutoTraverseTheAgentWaitsOnTheLink) {
  NavMeshAgent& a = MakeAgent({0, 0, 15});
  a.autoTraverseOffMeshLink = false;
  ASSERT_TRUE(a.SetDestination({10, 1.5f, 10}));
  ASSERT_TRUE(RunUntil([&] { return a.isOnOffMeshLink(); }));
  Frames(60);
  EXPECT_TRUE(a.isOnOffMeshLink());
  EXPECT_NEAR(a.transform().position().y, 0.0f, 0.15f) << "still at the link's start";
  a.CompleteOffMeshLink();
  EXPECT_FALSE(a.isOnOffMeshLink());
  EXPECT_NEAR(a.transform().position().y, 1.5f, 0.15f);
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {10, 0, 10}), 0.05f);
}

TEST_F(NavAgentTest, ResyncsAfterItsTransformIsMovedFromOutside) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  Frames(30);
  // Something else (a push, a teleport) puts it elsewhere; it carries on from there.
  a.transform().SetPosition({-15, 0.5f, 0});
  Frames(1);
  EXPECT_TRUE(a.isOnNavMesh());
  EXPECT_LT(FlatDistance(a.transform().position(), {-15, 0, 0}), 0.2f);
  EXPECT_LT(FlatDistance(a.destination(), {-10, 0, 10}), 0.05f) << "the destination is kept";
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
  EXPECT_LT(FlatDistance(a.transform().position(), {-10, 0, 10}), 0.05f);

  // Turning it from outside is not a move: the walk goes on at full speed.
  ASSERT_TRUE(a.SetDestination({-10, 0, -10}));
  for (int i = 0; i < 60; ++i) {
    a.transform().SetRotation(Euler(0, float(i) * 7, 0));
    Frames(1);
  }
  EXPECT_NEAR(glm::length(a.velocity()), 3.0f, 0.01f);

  // Moved off the mesh: off it until it is back near the mesh.
  a.transform().SetPosition({-10, 0, 70});
  Frames(1);
  EXPECT_FALSE(a.isOnNavMesh());
  a.transform().SetPosition({-10, 0, 0});
  Frames(1);
  EXPECT_TRUE(a.isOnNavMesh());
}

TEST_F(NavAgentTest, PathsBeyondTheFrameBudgetArePending) {
  NavMeshSystem::Of(scene()).maxPathSearchesPerFrame = 1;
  Frames(1);  // a fresh budget
  NavMeshAgent& a = MakeAgent({-10, 0, -10}, "first");
  NavMeshAgent& b = MakeAgent({-12, 0, -10}, "second");
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  ASSERT_TRUE(b.SetDestination({-12, 0, 10}));
  EXPECT_FALSE(a.pathPending());
  EXPECT_TRUE(b.pathPending());
  EXPECT_FALSE(b.hasPath());
  EXPECT_TRUE(std::isinf(b.remainingDistance()));
  Frames(1);
  EXPECT_FALSE(b.pathPending());
  EXPECT_TRUE(b.hasPath());
  EXPECT_GT(b.remainingDistance(), 15.0f);
}

TEST_F(NavAgentTest, ARebuiltMeshPlacesAgentsAgain) {
  NavMeshAgent& a = MakeAgent({-10, 0, -10});
  ASSERT_TRUE(a.SetDestination({-10, 0, 10}));
  {
    CurrentClientScope scope(*client);
    NavMeshSystem::Of(scene()).Clear();
  }
  EXPECT_FALSE(a.isOnNavMesh());
  {
    CurrentClientScope scope(*client);
    ASSERT_TRUE(NavMeshSystem::Of(scene()).Build(Yard(), SmallTiles(), {}));
  }
  EXPECT_TRUE(a.isOnNavMesh());
  Frames(1);
  EXPECT_TRUE(a.hasPath()) << "the destination survives the rebuild";
  ASSERT_TRUE(RunUntil([&] { return a.remainingDistance() < 1e-3f; }));
}

}  // namespace

// ---- tiles kept between runs ----------------------------------------------------

namespace {

namespace fs = std::filesystem;

// Every test gets an empty cache folder of its own under a scratch XDG_CACHE_HOME.
class NavTileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    root_ = fs::temp_directory_path() /
            ("citygame-navcache-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    NavMesh::ClearBuildCache();
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    NavMesh::ClearBuildCache();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(root_ / "citygame" / "navmesh", ec))
      if (e.path().extension() == ".tiles") out.push_back(e.path());
    return out;
  }
  static std::unique_ptr<NavMesh> BuildYard(NavBuildReport& report, NavBuildSettings s = SmallTiles()) {
    return NavMesh::Build(Yard(), s, {PlatformLink()}, &report);
  }
  static std::vector<Vec3> PathRoundTheWall(const NavMesh& mesh) {
    NavMeshPath path;
    EXPECT_TRUE(mesh.CalculatePath({-10, 0, 0}, {10, 1.5f, 10}, kAllAreas, path));
    return path.corners;
  }
  static bool Warns(const NavBuildReport& r, const std::string& what) {
    for (auto& w : r.warnings)
      if (w.find(what) != std::string::npos) return true;
    return false;
  }
  fs::path root_;
  std::optional<std::string> old_;
};

TEST_F(NavTileCacheTest, TheSameInputIsBuiltOnceAndKeptForTheNextRun) {
  NavBuildReport first, again, nextRun, other;
  auto built = BuildYard(first);
  ASSERT_TRUE(built);
  EXPECT_EQ(first.tileSource, NavTileSource::Built);
  ASSERT_EQ(Files().size(), 1u) << "kept in $XDG_CACHE_HOME/citygame/navmesh";
  ASSERT_TRUE(BuildYard(again));
  EXPECT_EQ(again.tileSource, NavTileSource::Process) << "a second phone of this process";
  NavMesh::ClearBuildCache();  // a new run of the game
  auto kept = BuildYard(nextRun);
  ASSERT_TRUE(kept);
  EXPECT_EQ(nextRun.tileSource, NavTileSource::CacheFolder);
  EXPECT_EQ(nextRun.tiles, first.tiles);
  EXPECT_EQ(nextRun.polygons, first.polygons);
  EXPECT_EQ(nextRun.links, first.links);
  EXPECT_EQ(nextRun.warnings, first.warnings);
  EXPECT_EQ(PathRoundTheWall(*kept), PathRoundTheWall(*built));
  // Other input, a file of its own.
  NavBuildSettings coarse = SmallTiles();
  coarse.agentRadius = 0.5f;
  ASSERT_TRUE(BuildYard(other, coarse));
  EXPECT_EQ(other.tileSource, NavTileSource::Built);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(NavTileCacheTest, ADamagedFileIsBuiltAgainAndWrittenWhole) {
  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"one byte flipped", [](std::string& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x40); }},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"empty", [](std::string& b) { b.clear(); }},
      {"another file's bytes", [](std::string& b) { b.assign(b.size(), 'x'); }},
  };
  NavBuildReport clean;
  auto reference = BuildYard(clean);
  ASSERT_TRUE(reference);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(Files().size(), 1u);
    fs::path file = Files()[0];
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    d.apply(bytes);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    NavMesh::ClearBuildCache();
    NavBuildReport r;
    auto mesh = BuildYard(r);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(r.tileSource, NavTileSource::Built);
    EXPECT_TRUE(Warns(r, "is damaged")) << "said in the build's warnings";
    EXPECT_EQ(r.polygons, clean.polygons);
    EXPECT_EQ(PathRoundTheWall(*mesh), PathRoundTheWall(*reference));
    NavMesh::ClearBuildCache();
    NavBuildReport after;
    ASSERT_TRUE(BuildYard(after));
    EXPECT_EQ(after.tileSource, NavTileSource::CacheFolder) << "written whole again";
  }
}

TEST_F(NavTileCacheTest, TheFolderKeepsTheNewestInputsOnly) {
  for (int i = 0; i < 20; ++i) {
    NavBuildSettings s = SmallTiles();
    s.agentRadius = 0.2f + 0.01f * float(i);  // twenty different inputs
    NavBuildReport r;
    ASSERT_TRUE(BuildYard(r, s));
  }
  EXPECT_EQ(Files().size(), 16u);
  NavMesh::ClearBuildCache();
  NavBuildSettings last = SmallTiles();
  last.agentRadius = 0.2f + 0.01f * 19;
  NavBuildReport r;
  ASSERT_TRUE(BuildYard(r, last));
  EXPECT_EQ(r.tileSource, NavTileSource::CacheFolder) << "the newest is kept";
}

TEST_F(NavTileCacheTest, ACacheFolderThatCannotBeMadeOnlyCostsTheBuild) {
  fs::create_directories(root_);
  std::ofstream(root_ / "citygame") << "a file where the folder would go";
  NavBuildReport r;
  ASSERT_TRUE(BuildYard(r));
  EXPECT_EQ(r.tileSource, NavTileSource::Built);
  EXPECT_TRUE(Warns(r, "cannot keep"));
  EXPECT_GT(r.polygons, 0);
}

}  // namespace
