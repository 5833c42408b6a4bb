/*
 * Tests the navigation mesh directly, with no scene or agents: building it from boxes and links,
 * asking it for nearest points and paths, and reusing built tiles. Builds describe themselves in a
 * NavBuildReport, whose counts, warnings and tile source the tests read. The query tests share one
 * mesh built once for their suite. The cache tests each point XDG_CACHE_HOME at a scratch folder
 * and clear the cache held in the process, so that a result can be traced to a new build, to
 * memory or to disk.
 */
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
#include "NavYard.h"

using namespace engine;
using namespace nav;
using namespace navtest;

namespace {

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
  // A build that fails gives a null mesh, with the reason as the last warning.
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
  // The count is one, not two, though both links are bad; the bad area number is looked for among
  // the warnings.
  EXPECT_EQ(report.droppedLinks, 1);
  bool areaWarned = false;
  for (auto& w : report.warnings) areaWarned |= w.find("outside 0..15") != std::string::npos;
  EXPECT_TRUE(areaWarned);
}

class NavMeshQueries : public ::testing::Test {
 protected:
  // The suite owns this mesh through a raw pointer: released here and deleted in
  // TearDownTestSuite. It is null if the build failed, so each test asserts it first. The tests
  // must only query it, since they share it.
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
  // The mask is the area's bit, not its number.
  EXPECT_EQ(hit.mask, 1 << kWalkableArea);

  EXPECT_FALSE(mesh_->SamplePosition({-10, 5, 5}, hit, 2.0f)) << "5 above the ground is outside a radius of 2";
  // The same struct held a success a moment ago, so a failed query has to reset it.
  EXPECT_FALSE(hit.hit);
  EXPECT_FALSE(mesh_->SamplePosition({-10, 1, 5}, hit, 2.0f, 1 << 3)) << "the ground is not on area 3";
  EXPECT_FALSE(mesh_->SamplePosition({-10, 1, 5}, hit, -1.0f));

  // A box is solid: the ground under the wall is not walkable, so the nearest point is beside it.
  ASSERT_TRUE(mesh_->SamplePosition({0, 0, 0}, hit, 3.0f));
  // The wall reaches 0.5 to each side of x = 0 and its ends are 8 away, beyond the radius of 3, so
  // the hit can only lie to one side.
  EXPECT_GE(std::fabs(hit.position.x), 0.5f);
  // On top of the platform.
  ASSERT_TRUE(mesh_->SamplePosition({10, 2, 10}, hit, 1.0f));
  // From y = 2 the top is 0.5 below and the ground is 2 below, so a radius of 1 can reach only the
  // top.
  EXPECT_NEAR(hit.position.y, 1.5f, 0.15f);
}

TEST_F(NavMeshQueries, PathIsCompletePartialOrInvalid) {
  ASSERT_TRUE(mesh_);
  NavMeshPath path;
  // Around the wall.
  ASSERT_TRUE(mesh_->CalculatePath({-5, 0, 0}, {5, 0, 0}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  // A straight path has just its two ends as corners; a third means that it bends.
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
  // The path object still held the partial path from before, so failure must empty it.
  EXPECT_TRUE(path.corners.empty());
  EXPECT_FALSE(mesh_->CalculatePath({-5, 40, 0}, {5, 0, 0}, kAllAreas, path));

  // The platform is reached through the link only; without link areas in the mask it is partial.
  ASSERT_TRUE(mesh_->CalculatePath({0, 0, 15}, {10, 1.5f, 10}, kAllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  // The link is ruled out by building a second mesh without it; the mask stays kAllAreas.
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
  // The starts of the two links are 4 apart, so a corner within 0.6 of this point cannot belong to
  // the dear one.
  for (auto& c : path.corners) viaCheap |= FlatDistance(c, {5, 0, 12}) < 0.6f;
  EXPECT_TRUE(viaCheap);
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
    // The process id and the test's name keep runs and tests that go on at the same time out of
    // each other's folders.
    root_ = fs::temp_directory_path() /
            ("citygame-navcache-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    // Without this, tiles built by an earlier test in this process would be found in memory and
    // the empty folder never used.
    NavMesh::ClearBuildCache();
  }
  void TearDown() override {
    if (old_) ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    NavMesh::ClearBuildCache();
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the teardown.
    fs::remove_all(root_, ec);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that does not exist yet sets ec and gives an empty list instead of an exception.
    for (auto& e : fs::directory_iterator(root_ / "citygame" / "navmesh", ec))
      if (e.path().extension() == ".tiles") out.push_back(e.path());
    return out;
  }
  // Geometry and link are fixed, so the settings are the only input a test can vary.
  static std::unique_ptr<NavMesh> BuildYard(NavBuildReport& report, NavBuildSettings s = SmallTiles()) {
    return NavMesh::Build(Yard(), s, {PlatformLink()}, &report);
  }
  static std::vector<Vec3> PathRoundTheWall(const NavMesh& mesh) {
    NavMeshPath path;
    // The route needs both the way round the wall and the link up to the platform. A failure is
    // recorded without returning early, as a fatal assertion cannot be used in a function that
    // returns a value.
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
  // Equal corners show that the tiles read from disk give the same path, which equal counts alone
  // would not prove.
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
  // Two of these keep the file's length and two change it, so a length check alone would not catch
  // them all.
  const Damage damages[] = {
      {"one byte flipped", [](std::string& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x40); }},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"empty", [](std::string& b) { b.clear(); }},
      {"another file's bytes", [](std::string& b) { b.assign(b.size(), 'x'); }},
  };
  NavBuildReport clean;
  // This build also leaves behind the one file that the loop damages.
  auto reference = BuildYard(clean);
  ASSERT_TRUE(reference);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Each round damages the file the round before wrote again, so a repair must replace the file
    // and not add another.
    ASSERT_EQ(Files().size(), 1u);
    fs::path file = Files()[0];
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    d.apply(bytes);
    {
      // The inner block closes the stream, so the bytes are in the file before the build reads it.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // With the tiles still in memory, the build would never open the damaged file.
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
  // Twenty inputs were written and sixteen files remain, so the folder is bounded and four were
  // dropped.
  EXPECT_EQ(Files().size(), 16u);
  NavMesh::ClearBuildCache();
  NavBuildSettings last = SmallTiles();
  // This must be the same float arithmetic as in the loop at i = 19; a radius that differed in its
  // last bit would be another input.
  last.agentRadius = 0.2f + 0.01f * 19;
  NavBuildReport r;
  ASSERT_TRUE(BuildYard(r, last));
  EXPECT_EQ(r.tileSource, NavTileSource::CacheFolder) << "the newest is kept";
}

TEST_F(NavTileCacheTest, ACacheFolderThatCannotBeMadeOnlyCostsTheBuild) {
  fs::create_directories(root_);
  // A plain file of this name makes it impossible to create the folder below it. The temporary
  // stream closes at the end of the statement.
  std::ofstream(root_ / "citygame") << "a file where the folder would go";
  NavBuildReport r;
  ASSERT_TRUE(BuildYard(r));
  EXPECT_EQ(r.tileSource, NavTileSource::Built);
  EXPECT_TRUE(Warns(r, "cannot keep"));
  EXPECT_GT(r.polygons, 0);
}

}  // namespace
