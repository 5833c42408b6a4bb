#pragma once
// What the whole-match benchmarks share: the shipped content, loaded once, and
// the default script repeated for a long match.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MatchRunner.h"
#include "RegisterAll.h"
#include "platform/engine/Log.h"

namespace benchmatch {

// Null when the content does not load.
inline std::shared_ptr<const engine::Content> Content() {
  static std::shared_ptr<const engine::Content> c = [] {
    citygame::RegisterAllTypes();
    engine::LogSink::SetMinimumLevel(engine::LogLevel::Error);
    auto content = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    content->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    return errors.empty() ? content : nullptr;
  }();
  return c;
}

// The default script, again every 11 s, so nobody stands still.
inline std::string LongScript() {
  std::ifstream in(engine::Content::DefaultDirectory() + "/input/match_default.txt");
  std::ostringstream s;
  s << in.rdbuf();
  std::string all;
  for (int k = 0; k < 120; ++k) all += citygame::MatchRunner::ShiftScript(s.str(), k * 11.0);
  return all;
}

// A match of these options on the shipped content, started and played for its
// seconds; null, with the state skipping and saying why, when it cannot start.
inline std::unique_ptr<citygame::MatchRunner> Played(benchmark::State& state, citygame::MatchOptions o) {
  o.content = Content();
  if (!o.content) {
    state.SkipWithError("the content did not load");
    return nullptr;
  }
  auto match = std::make_unique<citygame::MatchRunner>(o);
  if (!match->Start()) {
    state.SkipWithError(match->error().c_str());
    return nullptr;
  }
  match->Run();
  return match;
}

}  // namespace benchmatch
