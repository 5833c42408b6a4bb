// Cost of one frame with N active objects, and of resuming N waiting routines.
#include <benchmark/benchmark.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

// Times whole client steps under two loads that grow from 1,000 to 100,000: objects with a trivial
// update, and routines that wait for the next frame. Both set up a client without content and take
// one step before timing, which keeps first-frame work out of the figures.
struct Spinner : Component {
  float angle = 0;
  void Update() override { angle += scene().deltaTime(); }
};

void BM_FrameWithObjects(benchmark::State& state) {
  LogSink::SetEcho(false);
  Client client(ClientOptions{"bench", 1, "", "", nullptr});
  CurrentClientScope scope(client);
  for (int i = 0; i < state.range(0); ++i) client.scene().CreateGameObject("o")->AddComponent<Spinner>();
  client.Step(1.0f / 60.0f);
  for (auto _ : state) client.Step(1.0f / 60.0f);
  state.SetComplexityN(state.range(0));
  state.counters["objects"] = double(state.range(0));
}
BENCHMARK(BM_FrameWithObjects)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

struct Waiter : Component {
  int resumes = 0;
};

// Never finishes, so the number of waiting routines stays constant throughout the run. It holds w
// by reference, so the component must outlive it.
Routine WaitLoop(Waiter& w) {
  for (;;) {
    co_await NextFrame();
    ++w.resumes;
  }
}

void BM_ResumeRoutines(benchmark::State& state) {
  LogSink::SetEcho(false);
  Client client(ClientOptions{"bench", 1, "", "", nullptr});
  CurrentClientScope scope(client);
  auto& host = client.scene().CreateGameObject("host")->AddComponent<Waiter>();
  // One host runs them all, so object count does not affect the result.
  for (int i = 0; i < state.range(0); ++i) host.StartRoutine(WaitLoop(host));
  client.Step(1.0f / 60.0f);
  for (auto _ : state) client.Step(1.0f / 60.0f);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResumeRoutines)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

}  // namespace
