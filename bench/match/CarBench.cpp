// One frame of a match of 8 phones with AI cars: 5 owned by each phone (40),
// every car hovering on every copy, beside the same match without cars.
// Cars that drive out of their owner's box leave; between measured stretches
// the match lays new ones so the count stays at 40 ("cars" is the average).
#include <benchmark/benchmark.h>

#include "ShippedMatch.h"

namespace {

void BM_MatchFrameWithCars(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = 8;
  o.cars = int(state.range(0));
  o.seconds = 2;
  o.inputText = benchmatch::LongScript();
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  double cars = 0;
  long frames = 0;
  for (auto _ : state) {
    if (o.cars > 0 && frames % 30 == 0) {
      state.PauseTiming();
      if (!match.TopUpTraffic(o.cars)) state.SkipWithError(match.error().c_str());
      state.ResumeTiming();
    }
    match.Step();
    ++frames;
    if (frames % 30 == 1)
      for (int i = 0; i < o.clients; ++i) cars += double(match.Cars(i).own) * 30.0;
  }
  state.counters["clients"] = double(o.clients);
  state.counters["cars"] = frames > 0 ? cars / double(frames) : 0.0;
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrameWithCars)->Arg(0)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
