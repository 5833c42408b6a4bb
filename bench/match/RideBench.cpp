// One frame of a match of 8 phones riding: 4 drivers in their own cars, each with
// a passenger phone and a following pedestrian beside it, driving with the default
// script's ride repeated; beside the same match on foot.
#include <benchmark/benchmark.h>

#include "ShippedMatch.h"

namespace {

void BM_MatchFrameRiding(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = 8;
  o.seconds = 2;
  const bool riding = state.range(0) != 0;
  o.rideAt = riding ? 0.5f : -1.0f;
  o.ridePairs = 4;
  // Everyone gets in at 1 s and stays in: the drive and the turns repeat.
  std::string script = "1.0 key tap f\n";
  for (int k = 0; k < 200; ++k) {
    const int t = 3 + 6 * k;
    script += std::to_string(t) + ".0 axis Vertical 1\n" + std::to_string(t + 2) + ".0 key down a\n" +
              std::to_string(t + 3) + ".0 key up a\n" + std::to_string(t + 4) + ".0 joystick JoystickCorpus 1 0\n" +
              std::to_string(t + 5) + ".0 joystick JoystickCorpus 0 0\n";
  }
  o.inputText = script;
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  for (auto _ : state) match.Step();
  int seated = 0;
  for (int i = 0; i < o.clients; ++i) seated += match.RideLine(i).rfind("on foot", 0) != 0;
  state.counters["seated"] = double(seated);
  state.counters["clients"] = double(o.clients);
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrameRiding)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace
