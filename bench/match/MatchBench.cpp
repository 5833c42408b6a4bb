// One frame of a match of N phones in one process on the in-process hub, each
// phone with the city loaded and its own character playing the default
// script (repeated, so nobody stands still), after two seconds of warm-up.
// "per_client_frame" is the time of one phone's frame: the frame's time / N.
#include <benchmark/benchmark.h>

#include "ShippedMatch.h"

namespace {

using benchmatch::Content;
using benchmatch::LongScript;

void BM_MatchFrame(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = int(state.range(0));
  o.seconds = 2;
  o.inputText = LongScript();
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  for (auto _ : state) match.Step();
  state.counters["clients"] = double(o.clients);
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// The start of a match of N phones, content parsed and the city's mesh built
// (the first run builds it; the process and the cache folder keep it): the
// phones connect, meet in the room, load the city and stand in their row.
void BM_MatchStart(benchmark::State& state) {
  auto content = Content();
  if (!content) {
    state.SkipWithError("the content did not load");
    return;
  }
  for (auto _ : state) {
    citygame::MatchOptions o;
    o.content = content;
    o.clients = int(state.range(0));
    o.seconds = 0;
    citygame::MatchRunner match(o);
    if (!match.Start()) {
      state.SkipWithError(match.error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_MatchStart)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
