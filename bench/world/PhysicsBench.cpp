// One physics step of the city with 300 moving bodies, and batches of queries
// against it. The city's static boxes come from content/scenes/DefaultScene.json
// when it is there (only its physics components are kept), else from a
// generated grid of blocks of the same kind.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/ColliderShape.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RegisterTypes.h"
#include "platform/physics/Rigidbody.h"

using namespace engine;

namespace {

// The list of component types PhysicsOnly lets through. A scene that uses another physics
// component loses it here unless it is added.
bool IsPhysicsType(const std::string& t) {
  return t == "BoxCollider" || t == "SphereCollider" || t == "CapsuleCollider" || t == "Rigidbody";
}

// The scene's objects with nothing but their pose, layer and physics components.
Json PhysicsOnly(const Json& obj) {
  // Copies known keys and drops the rest, then does the same for the children, so the result can
  // be loaded with just the engine and physics types registered. Components without a string
  // "type" are dropped before the value is read, so they cannot throw. A child with a "template"
  // key goes together with everything below it.
  Json out = Json::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& k = it.key();
    if (k == "components") {
      Json comps = Json::array();
      for (auto& c : it.value())
        if (c.contains("type") && c["type"].is_string() && IsPhysicsType(c["type"].get<std::string>()))
          comps.push_back(c);
      out["components"] = comps;
    } else if (k == "children") {
      Json kids = Json::array();
      for (auto& ch : it.value())
        if (!ch.contains("template")) kids.push_back(PhysicsOnly(ch));
      out["children"] = kids;
    } else if (k == "name" || k == "layer" || k == "tag" || k == "active" || k == "position" || k == "rotation" ||
               k == "scale") {
      out[k] = it.value();
    }
  }
  return out;
}

// Stands in for the real scene, in the same JSON form, so City loads both the same way.
Json GeneratedCity() {
  Json objs = Json::array();
  auto box = [&](const std::string& name, float x, float y, float z, float sx, float sy, float sz) {
    objs.push_back({{"name", name},
                    {"layer", "Build"},
                    {"position", {x, y, z}},
                    {"components", Json::array({{{"type", "BoxCollider"}, {"size", {sx, sy, sz}}}})}});
  };
  // Positions are box centres: the ground is 1 high at y = -0.5, so its top is at 0, and the
  // buildings, 14 high at y = 7, stand exactly on it.
  box("Ground", 0, -0.5f, 0, 220, 1, 220);
  // Centres run from -90 to 90 in steps of 20. Buildings 11 wide leave streets of 9 between them
  // for the movers.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) box("Building", -90 + 20 * float(i), 7, -90 + 20 * float(j), 11, 14, 11);
  return Json{{"objects", objs}};
}

Json CityScene(std::string* source) {
  std::string path = Content::DefaultDirectory() + "/scenes/DefaultScene.json";
  std::ifstream f(path);
  if (f) {
    // Broken JSON or a missing "objects" key throws and falls through to the generated grid. The
    // source is written after the conversion has worked, so the bench label names the city really
    // used.
    try {
      Json j = Json::parse(f);
      Json objs = Json::array();
      for (auto& o : j.at("objects"))
        if (!o.contains("template")) objs.push_back(PhysicsOnly(o));
      *source = path;
      return Json{{"objects", objs}};
    } catch (const std::exception&) {
    }
  }
  *source = "generated grid";
  return GeneratedCity();
}

// A loaded city with its movers. The scope is declared after the client so that it is destroyed
// first. Bodies, headings and speeds are parallel lists: the same index means the same mover in
// all three.
struct City {
  std::shared_ptr<Content> content = std::make_shared<Content>();
  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
  physics::PhysicsWorld* world = nullptr;
  std::vector<physics::Rigidbody*> bodies;
  std::vector<float> headings, speeds;
  Vec3 min{0.0f}, max{0.0f};
  std::string source;

  explicit City(int movers) {
    LogSink::SetEcho(false);
    physics::RegisterTypes();
    content->AddScene("City", CityScene(&source));
    client = std::make_unique<Client>(ClientOptions{"bench", 1, "", "", content});
    scope = std::make_unique<CurrentClientScope>(*client);
    client->scene().LoadSceneNow("City");
    world = &physics::PhysicsWorld::Of(client->scene());
    // min and max start at zero, so the first box must replace them; merging it would stretch the
    // bounds to the origin.
    bool first = true;
    for (auto* c : client->scene().FindObjectsOfType<physics::BoxCollider>()) {
      Vec3 a, b;
      c->WorldShape().Bounds(a, b);
      min = first ? a : glm::min(min, a);
      max = first ? b : glm::max(max, b);
      first = false;
    }
    // Drop walkers and cars on open ground: a downward ray must land low.
    std::mt19937 rng(12345);
    // Keeps movers 5 units inside the bounds; the generated ground spans -110 to 110, so x is
    // drawn from -105 to 105. The seed is fixed, so each run places them alike.
    std::uniform_real_distribution<float> ux(min.x + 5, max.x - 5), uz(min.z + 5, max.z - 5), ua(0, 2 * kPi);
    physics::QueryFilter ground{.triggers = physics::QueryTriggers::Ignore};
    // i counts placed movers and tries counts rays. The cap, 60,000 rays for 300 movers, ends the
    // loop in a city with little open ground; there are then fewer bodies, and the "bodies"
    // counter shows how many.
    for (int i = 0, tries = 0; i < movers && tries < movers * 200; ++tries) {
      Vec3 p(ux(rng), 50, uz(rng));
      physics::RaycastHit hit;
      // The ray runs from y = 50 down to -50. In the generated grid a roof is hit at 14 and
      // rejected, while the street at 0 passes. The normal test rejects slopes steeper than about
      // 26 degrees.
      if (!world->Raycast(p, {0, -1, 0}, hit, 100, ground) || hit.point.y > 1.5f || hit.normal.y < 0.9f) continue;
      // Every third placed mover is a car, 100 out of 300. Rejected tries do not advance i, so
      // they leave the mix unchanged.
      bool car = i % 3 == 0;
      GameObject* go = client->scene().CreateGameObject(car ? "car" : "walker");
      go->SetLayer(Layers::NameToLayer(car ? "Car" : "Player"));
      // Placed slightly above the hit so that no shape starts inside the ground: a car's box is 1
      // high, so at 0.8 its underside is 0.3 clear.
      go->transform().SetPosition(hit.point + Vec3(0, car ? 0.8f : 1.2f, 0));
      if (car) {
        go->AddComponent<physics::BoxCollider>().SetSize({2, 1, 4});
      } else {
        auto& cap = go->AddComponent<physics::CapsuleCollider>();
        cap.SetRadius(0.3f);
        cap.SetHeight(1.6f);
      }
      auto& rb = go->AddComponent<physics::Rigidbody>();
      rb.SetMass(car ? 1000.0f : 70.0f);
      rb.SetFreezeRotation(true, false, true);
      rb.SetDrag(car ? 0.1f : 0.0f);
      bodies.push_back(&rb);
      headings.push_back(ua(rng));
      speeds.push_back(car ? 8.0f : 1.5f);
      ++i;
    }
    // The movers were posed through their transforms, so the world takes over those poses before
    // the first step.
    world->SyncTransforms();
    for (int i = 0; i < 50; ++i) Step();  // let everything land
  }

  // What the game does every fixed step: walkers and drivers set their speed, then physics runs.
  void Step() {
    // Each heading turns by 0.01 radians a step, a full circle in about 628 steps, so movers keep
    // changing direction. The vertical speed is passed on unchanged, or falling would be cancelled
    // at each step.
    for (size_t i = 0; i < bodies.size(); ++i) {
      headings[i] += 0.01f;
      Vec3 v = bodies[i]->velocity();
      bodies[i]->SetVelocity({std::cos(headings[i]) * speeds[i], v.y, std::sin(headings[i]) * speeds[i]});
    }
    world->Step(Scene::kFixedDeltaTime);
  }
};

// The stepping bench moves its city on; the query benches get one of their own, as it settled.
City& SteppedCity() {
  static City city(300);
  return city;
}
City& QueryCity() {
  // Same seed and count as the stepped city, so both begin alike. The query benches never step
  // this one, which keeps their hit counts independent of how long the stepping bench ran.
  static City city(300);
  return city;
}

void BM_PhysicsStepCity300(benchmark::State& state) {
  City& city = SteppedCity();
  for (auto _ : state) city.Step();
  state.counters["bodies"] = double(city.bodies.size());
  state.counters["colliders"] = double(city.world->colliderCount());
  state.counters["pairs"] = double(city.world->contactPairCount());
  state.SetLabel(city.source);
}
BENCHMARK(BM_PhysicsStepCity300)->Unit(benchmark::kMicrosecond);

struct Ray {
  Vec3 origin, dir;
  float length;
};

// Even entries point down and odd ones run level at height 0.5. BM_BoxCastAll1000 relies on this
// order to pick out the level ones. The fixed seed gives the same rays for the same city and
// count.
std::vector<Ray> MakeRays(City& city, int n) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> ux(city.min.x, city.max.x), uz(city.min.z, city.max.z), ua(0, 2 * kPi);
  std::vector<Ray> rays;
  for (int i = 0; i < n; ++i) {
    Vec3 o(ux(rng), 1, uz(rng));
    if (i % 2 == 0) {
      rays.push_back({o, {0, -1, 0}, 10});  // ground checks
    } else {
      float a = ua(rng);
      rays.push_back({o + Vec3(0, -0.5f, 0), {std::cos(a), 0, std::sin(a)}, 30});  // shots, lines of sight
    }
  }
  return rays;
}

void BM_Raycast10000(benchmark::State& state) {
  City& city = QueryCity();
  auto rays = MakeRays(city, 10000);
  int hits = 0;
  for (auto _ : state) {
    // Cleared on each pass, so the counter gives the hits of one pass; each ray adds at most 1.
    hits = 0;
    physics::RaycastHit hit;
    for (auto& r : rays) hits += city.world->Raycast(r.origin, r.dir, hit, r.length);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["rays"] = double(rays.size());
  state.counters["hits"] = double(hits);
  // The rate is rays per second over all iterations, and inverting it gives the time for one ray:
  // 10,000 rays in 2 ms show as 200 ns.
  state.counters["ns_per_ray"] =
      benchmark::Counter(double(rays.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Raycast10000)->Unit(benchmark::kMicrosecond);

void BM_BoxCastAll1000(benchmark::State& state) {
  City& city = QueryCity();
  // Half of these are ground checks and are dropped below, so 2,000 rays leave 1,000 casts.
  auto rays = MakeRays(city, 2000);
  std::vector<Ray> shots;
  for (size_t i = 1; i < rays.size(); i += 2) shots.push_back(rays[i]);
  size_t hits = 0;
  for (auto _ : state) {
    // Counts every collider found by every cast, so it can exceed the number of casts.
    hits = 0;
    for (auto& r : shots)
      hits += city.world->BoxCastAll(r.origin, {0.01f, 1, 0.01f}, r.dir, QuatIdentity(), r.length).size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["casts"] = double(shots.size());
  state.counters["hits"] = double(hits);
}
BENCHMARK(BM_BoxCastAll1000)->Unit(benchmark::kMicrosecond);

void BM_OverlapSphere1000(benchmark::State& state) {
  City& city = QueryCity();
  auto rays = MakeRays(city, 1000);
  size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    // Uses just the origins of the rays; direction and length play no part.
    for (auto& r : rays) hits += city.world->OverlapSphere(r.origin, 5).size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["spheres"] = double(rays.size());
  state.counters["hits"] = double(hits);
}
BENCHMARK(BM_OverlapSphere1000)->Unit(benchmark::kMicrosecond);

}  // namespace
