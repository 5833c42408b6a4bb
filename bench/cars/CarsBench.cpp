// One car's work per physics step on its owner: the hover rays and force, then
// the tyre model, on the shipped Car_Sedan template over a road among blocks.
// The remote copies' share (hover rays only) is the first half.
#include <benchmark/benchmark.h>

#include <memory>

#include "RegisterAll.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Content.h"
#include "platform/engine/Scene.h"

using namespace engine;

namespace {

// Builds a small street scene, puts one car on it in motion, and times the car's hover step alone
// and then followed by the tyre model, so the difference between the two results is the model's
// cost. Each run makes its own rig outside the timed loop, and the loops call the car directly
// without stepping the client.
Json Street() {
  Json objs = Json::array();
  objs.push_back({{"name", "Ground"},
                  {"layer", "Build"},
                  {"position", {0, -0.5f, 0}},
                  {"components", Json::array({{{"type", "BoxCollider"}, {"size", {220, 1, 220}}}})}});
  // Blocks 15 wide on a 25 grid leave lanes 10 wide. Those centred on x = 0 and x = 25 end at 7.5
  // and start at 17.5, so the car's x of 12.5 is mid-lane.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      objs.push_back({{"name", "Block"},
                      {"layer", "Build"},
                      {"position", {-100 + 25 * i, 5, -100 + 25 * j}},
                      {"components", Json::array({{{"type", "BoxCollider"}, {"size", {15, 10, 15}}}})}});
  return {{"name", "CarBench"}, {"objects", objs}};
}

struct Rig {
  std::shared_ptr<Content> content;
  std::unique_ptr<Client> client;
  gameplay::CarController* car = nullptr;

  Rig() {
    citygame::RegisterAllTypes();
    content = std::make_shared<Content>();
    std::vector<ContentError> errors;
    content->LoadDirectory(Content::DefaultDirectory(), errors);
    content->AddScene("CarBench", Street());
    client = std::make_unique<Client>(ClientOptions{"bench", 1, "", "", content});
    CurrentClientScope scope(*client);
    client->scene().LoadSceneNow("CarBench");
    Vec3 at(12.5f, 0.25f, 0);
    Quat rot = gameplay::CarController::BodyRotation(1.2f);
    GameObject* go = client->scene().Instantiate("Car_Sedan", at, rot);
    car = go ? go->GetComponent<gameplay::CarController>() : nullptr;
    // Ten frames run before the motion is set, so they cannot alter the starting speed.
    for (int i = 0; i < 10; ++i) client->Step(1.0f / 60.0f);
    if (car) {
      car->ModelStart();
      car->Throttle = 0.3f;
      car->dotForward = 3;
      // Uses the same 1.2 angle as the body's rotation, so the velocity points along the nose and
      // agrees with dotForward.
      car->_rigidbody->SetVelocity(gameplay::CarController::NoseOf(1.2f) * 3.0f);
    }
  }
};

void BM_CarHover(benchmark::State& state) {
  Rig rig;
  if (!rig.car) return state.SkipWithError("no car");
  // The scope opened in the rig's constructor ended with it, so the calls below need their own.
  CurrentClientScope scope(*rig.client);
  for (auto _ : state) {
    rig.car->LevitationCar();
    benchmark::DoNotOptimize(rig.car->closestDistance);
  }
}
BENCHMARK(BM_CarHover);

void BM_CarModelAndHover(benchmark::State& state) {
  Rig rig;
  if (!rig.car) return state.SkipWithError("no car");
  CurrentClientScope scope(*rig.client);
  for (auto _ : state) {
    rig.car->LevitationCar();
    rig.car->CarPhysic();
    benchmark::DoNotOptimize(rig.car->AngularVelocity);
  }
  state.counters["grounded"] = rig.car->_isGround ? 1 : 0;
}
BENCHMARK(BM_CarModelAndHover);

}  // namespace

BENCHMARK_MAIN();
