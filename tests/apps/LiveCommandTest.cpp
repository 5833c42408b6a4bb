/*
 * Plays live-mode matches through the match command in child processes and reads the printed
 * report. Line picks out one report line by its start, so a check on one phone's zombies cannot be
 * met by another phone's line. Repeating a match with the same feed must repeat its hash line.
 */
#include <gtest/gtest.h>

#include <string>

#include "apps/RunCitygame.h"

namespace {

using apptest::Result;
using apptest::RunCitygame;

// The text must follow a newline, so the very first line of the output is not found. An absent
// line gives an empty string; a last line without a newline is returned whole.
std::string Line(const std::string& out, const std::string& start) {
  size_t at = out.find("\n" + start);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at + 1);
  return out.substr(at + 1, end - at - 1);
}

const std::string kFeed = std::string(CITYGAME_CONTENT_DIR) + "/live/viewers.jsonl";

TEST(LiveCommandTest, ALiveMatchWithTheDefaultFeedShowsTheStreamersZombiesOnEveryPhone) {
  Result r = RunCitygame("match --clients 2 --seconds 12 --mode live --viewers " + kFeed);
  ASSERT_EQ(r.code, 0) << r.out;
  // 1 + (1 + 2 + 3) + 1 zombies from the three streaks, mirrored on phone 2.
  EXPECT_NE(Line(r.out, "phone1: character").find("zombies 8 own, 0 seen, live panel: Connected to: streamer"),
            std::string::npos)
      << r.out;
  EXPECT_NE(Line(r.out, "phone2: character").find("zombies 0 own, 8 seen"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Streak finished with 3 gifts."), std::string::npos);
  Result again = RunCitygame("match --clients 2 --seconds 12 --mode live --viewers " + kFeed);
  ASSERT_EQ(again.code, 0);
  EXPECT_EQ(Line(again.out, "match hash"), Line(r.out, "match hash"));
}

TEST(LiveCommandTest, ViewersNeedALiveMatchAndAFeed) {
  struct Row {
    const char* args;
    const char* error;
  };
  // Both rows are mistakes in the options and exit with 2, unlike the unreadable feed below, which
  // leaves the exit code at 0.
  for (const Row& row : {Row{"match --viewers x.jsonl", "--viewers plays in --mode live only"},
                         Row{"match --mode live --viewers", "--viewers needs a feed file or a port"}}) {
    Result r = RunCitygame(row.args);
    EXPECT_EQ(r.code, 2) << row.args;
    EXPECT_NE(r.out.find(row.error), std::string::npos) << r.out;
  }
  // A feed file that is not there: a logged error, and the match plays on without viewers.
  Result missing = RunCitygame("match --clients 1 --seconds 2 --mode live --viewers /nonexistent/feed.jsonl");
  EXPECT_EQ(missing.code, 0) << missing.out;
  EXPECT_NE(missing.out.find("cannot read the feed file '/nonexistent/feed.jsonl'"), std::string::npos) << missing.out;
}

}  // namespace
