#pragma once
// The default match as the main job plays it: three phones of the shipped city,
// seed 7, the content's default script.
#include <fstream>
#include <sstream>

#include "MatchRunner.h"
#include "support/ContentFixture.h"

namespace matchtest {

inline citygame::MatchOptions DefaultMatch(float seconds) {
  citygame::MatchOptions o;
  o.content = testsupport::RepoContent();
  o.clients = 3;
  o.seconds = seconds;
  o.seed = 7;
  std::ifstream in(engine::Content::DefaultDirectory() + "/input/match_default.txt");
  std::ostringstream s;
  s << in.rdbuf();
  o.inputText = s.str();
  return o;
}

}  // namespace matchtest
