// The city's navigation: building its mesh, and 1,000 path searches across it.
#include <benchmark/benchmark.h>

#include <memory>

#include "RegisterAll.h"
#include "platform/engine/Client.h"
#include "platform/engine/Rng.h"
#include "platform/nav/NavMesh.h"
#include "platform/nav/NavMeshSurface.h"
#include "platform/nav/SceneGeometry.h"
#include "world/WaypointManager.h"

namespace {

// What the three benches share. The content is declared before the client and so outlives it. ok
// stays false unless every loading step succeeded, and the benches must check it before they use
// the rest.
struct CityData {
  std::shared_ptr<engine::Content> content;
  std::unique_ptr<engine::Client> client;
  nav::NavGeometry geometry;
  nav::NavBuildSettings settings;
  std::vector<nav::OffMeshLinkData> links;
  std::vector<engine::Vec3> walks;
  bool ok = false;
};

CityData& City() {
  // Loaded on the first call and kept for the whole run, so whichever bench comes first pays for
  // it outside its timed loop. A failed load is kept as well, and each bench then skips itself.
  static CityData d = [] {
    CityData c;
    citygame::RegisterAllTypes();
    engine::LogSink::SetMinimumLevel(engine::LogLevel::Error);
    c.content = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    c.content->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    c.client = std::make_unique<engine::Client>(engine::ClientOptions{"bench", 1, "", "", c.content});
    // Needed for the loading below only; the benches work on the geometry, settings, links and
    // points gathered here.
    engine::CurrentClientScope scope(*c.client);
    engine::Scene& scene = c.client->scene();
    // A single content error is enough to give up, since a partly loaded city would give
    // misleading times.
    if (!errors.empty() || !scene.LoadSceneNow("DefaultScene")) return c;
    auto* surface = scene.FindObjectOfType<nav::NavMeshSurface>();
    auto* walks = scene.Find("WaypointsPedestrian");
    if (!surface || !walks) return c;
    c.settings = surface->Settings();
    if (!nav::CollectSceneGeometry(scene, surface->LayerMask(), c.geometry)) return c;
    c.links = nav::CollectSceneLinks(scene);
    for (auto* w : walks->GetComponent<world::WaypointManager>()->AllWaypoints()) c.walks.push_back(w->position());
    // With no walk points the path bench would have nothing to index into.
    c.ok = !c.walks.empty();
    return c;
  }();
  return d;
}

void BM_CityNavMeshBuild(benchmark::State& state) {
  CityData& c = City();
  if (!c.ok) return state.SkipWithError("the city scene did not load");
  int polygons = 0;
  for (auto _ : state) {
    // Has to be inside the loop: otherwise the second iteration would copy the cached tiles and no
    // longer measure a build.
    nav::NavMesh::ClearBuildCache();
    auto mesh = nav::NavMesh::Build(c.geometry, c.settings, c.links);
    if (!mesh) return state.SkipWithError("the build failed");
    polygons = mesh->report().polygons;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["boxes"] = double(c.geometry.boxes().size());
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_CityNavMeshBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// What a second client loading the same scene pays: a copy of the tiles already built.
void BM_CityNavMeshSecondClient(benchmark::State& state) {
  CityData& c = City();
  if (!c.ok) return state.SkipWithError("the city scene did not load");
  // Fills the cache before timing starts, so the first timed iteration is a copy too, whether or
  // not another bench ran earlier.
  nav::NavMesh::Build(c.geometry, c.settings, c.links);
  for (auto _ : state) {
    auto mesh = nav::NavMesh::Build(c.geometry, c.settings, c.links);
    benchmark::DoNotOptimize(mesh);
  }
}
BENCHMARK(BM_CityNavMeshSecondClient)->Unit(benchmark::kMillisecond);

// 1,000 searches between walk points picked at random (the same ones every run).
void BM_City1000PathQueries(benchmark::State& state) {
  CityData& c = City();
  if (!c.ok) return state.SkipWithError("the city scene did not load");
  auto mesh = nav::NavMesh::Build(c.geometry, c.settings, c.links);
  if (!mesh) return state.SkipWithError("the build failed");
  // The fixed seed repeats the same choice of points, and drawing the pairs ahead keeps the
  // generator out of the timing. Nothing stops a point from being paired with itself.
  engine::Rng rng(7);
  std::vector<std::pair<engine::Vec3, engine::Vec3>> pairs;
  for (int i = 0; i < 1000; ++i)
    pairs.emplace_back(c.walks[size_t(rng.Range(0, int(c.walks.size())))], c.walks[size_t(rng.Range(0, int(c.walks.size())))]);
  int complete = 0;
  double corners = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counters describe one pass of 1,000 searches and not the sum over
    // all iterations.
    complete = 0;
    corners = 0;
    for (auto& [a, b] : pairs) {
      nav::NavMeshPath path;
      // A path that does not reach its goal is left out of this count, but its corners still enter
      // the average.
      if (mesh->CalculatePath(a, b, nav::kAllAreas, path) && path.status == nav::NavMeshPathStatus::PathComplete) ++complete;
      corners += double(path.corners.size());
    }
  }
  state.counters["complete"] = complete;
  // The divisor is the number of pairs built above and must change with it; 4,200 corners would
  // give 4.2 per path.
  state.counters["corners_per_path"] = corners / 1000.0;
}
BENCHMARK(BM_City1000PathQueries)->Unit(benchmark::kMillisecond);

}  // namespace
