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

// The shipped content without the match flow: no clock and cards, kill feed,
// leaderboard or settings panel in the scene, and no statistics on the
// character. What the flow costs is the difference.
inline std::shared_ptr<const engine::Content> ContentWithoutMatchFlow() {
  static std::shared_ptr<const engine::Content> c = []() -> std::shared_ptr<const engine::Content> {
    auto full = Content();
    if (!full || !full->SceneJson("DefaultScene") || !full->Template("Player")) return nullptr;
    auto content = std::make_shared<engine::Content>(*full);
    engine::Json scene = *full->SceneJson("DefaultScene");
    engine::Json kept = engine::Json::array();
    for (auto& o : scene["objects"]) {
      std::string name = o.value("name", "");
      if (name == "MatchTimer" || name == "KillFeed") continue;
      if (name == "MatchHUD" && o.contains("children")) {
        engine::Json children = engine::Json::array();
        for (auto& ch : o["children"])
          if (ch.value("name", "") != "SettingsPanel" && ch.value("name", "") != "ResultsPanel" &&
              ch.value("name", "") != "TimerText")
            children.push_back(ch);
        o["children"] = children;
      }
      if (name == "PlayerManager")
        for (auto& comp : o["components"])
          for (const char* f : {"killFeedManager", "killLeaderboardManager", "buttonSettings", "sizeLabelSlider"})
            comp.erase(f);
      kept.push_back(o);
    }
    scene["objects"] = kept;
    content->AddScene("DefaultScene", scene);
    engine::Json player = *full->Template("Player");
    engine::Json comps = engine::Json::array();
    for (auto& comp : player["components"])
      if (comp.value("type", "") != "PlayerStatsHandler") comps.push_back(comp);
    player["components"] = comps;
    content->AddTemplate("Player", player);
    return content;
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
