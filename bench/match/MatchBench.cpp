// One frame of a match of N phones in one process on the in-process hub, each
// phone with the city loaded and its own character playing the default
// script (repeated, so nobody stands still), after two seconds of warm-up.
// "per_client_frame" is the time of one phone's frame: the frame's time / N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "ShippedMatch.h"

namespace {

using benchmatch::Content;
using benchmatch::ContentWithoutMatchFlow;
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

// What the match flow (clock, result cards, kill feed, leaderboard, statistics,
// settings panel) costs an 8-phone frame: the shipped match beside the same
// match without it, a frame of each in turn, so a busy machine slows both
// alike. "ratio" is the frame with the flow over the frame without; the
// target is at most 1.1.
void BM_MatchFlowOverhead(benchmark::State& state) {
  auto with = Content(), without = ContentWithoutMatchFlow();
  if (!with || !without) return state.SkipWithError("the content did not load");
  citygame::MatchOptions o;
  o.clients = 8;
  o.seconds = 2;
  o.inputText = LongScript();
  o.content = with;
  citygame::MatchRunner flow(o);
  o.content = without;
  citygame::MatchRunner bare(o);
  if (!flow.Start() || !bare.Start()) return state.SkipWithError("a match did not start");
  flow.Run();
  bare.Run();
  using Clock = std::chrono::steady_clock;
  double withFlow = 0, withoutFlow = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    flow.Step();
    auto t1 = Clock::now();
    bare.Step();
    auto t2 = Clock::now();
    withFlow += std::chrono::duration<double>(t1 - t0).count();
    withoutFlow += std::chrono::duration<double>(t2 - t1).count();
  }
  double n = double(std::max<int64_t>(1, state.iterations()));
  state.counters["with_us"] = withFlow / n * 1e6;
  state.counters["without_us"] = withoutFlow / n * 1e6;
  state.counters["ratio"] = withoutFlow > 0 ? withFlow / withoutFlow : 0;
}
BENCHMARK(BM_MatchFlowOverhead)->Unit(benchmark::kMicrosecond);

}  // namespace
