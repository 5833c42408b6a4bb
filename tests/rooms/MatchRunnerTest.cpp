/*
 * Runs whole matches from a script, a seed and a length, and judges them by the state they end in.
 * Options fills in the inputs, and Play runs one match and keeps its hash and character states, so
 * that equal inputs can be held against changed ones. The remaining tests step a runner on after
 * its run, shift a script as plain text and start a scene that does not exist.
 */
#include "rooms/MatchRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ContentFixture.h"

namespace {

std::string DefaultInput() {
  std::ifstream in(engine::Content::DefaultDirectory() + "/input/match_default.txt");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

rooms::MatchOptions Options(uint64_t seed, int clients = 2, float seconds = 3) {
  rooms::MatchOptions o;
  o.content = testsupport::RepoContent();
  o.clients = clients;
  o.seconds = seconds;
  o.seed = seed;
  o.inputText = DefaultInput();
  o.inputName = "match_default.txt";
  return o;
}

struct Outcome {
  uint64_t hash = 0;
  std::vector<rooms::CharacterState> states;
};

Outcome Play(const rooms::MatchOptions& o) {
  rooms::MatchRunner m(o);
  EXPECT_TRUE(m.Start()) << m.error();
  m.Run();
  return {m.StateHash(), m.States()};
}

TEST(MatchRunnerTest, TheSameMatchTwiceEndsBitForBitTheSame) {
  // An unreadable file gives an empty string, and the comparison would then pass without any
  // script being played.
  ASSERT_FALSE(DefaultInput().empty());
  Outcome a = Play(Options(7)), b = Play(Options(7));
  EXPECT_EQ(a.hash, b.hash);
  ASSERT_EQ(a.states.size(), b.states.size());
  // Every phone holds its own character and a copy of the other's.
  EXPECT_EQ(a.states.size(), 4u);
  int owners = 0;
  for (auto& s : a.states) owners += s.owner ? 1 : 0;
  EXPECT_EQ(owners, 2);

  EXPECT_NE(Play(Options(8)).hash, a.hash);
  rooms::MatchOptions still = Options(7);
  still.inputText = "# nobody moves\n";
  EXPECT_NE(Play(still).hash, a.hash);
}

TEST(MatchRunnerTest, ScriptedCharactersMove) {
  rooms::MatchOptions o = Options(3, 1, 0.1f);
  rooms::MatchRunner m(o);
  ASSERT_TRUE(m.Start()) << m.error();
  m.Run();
  // The run ends after 0.1 seconds; the same runner is then stepped by hand to 2.5, so both states
  // belong to one match.
  auto before = m.States();
  ASSERT_EQ(before.size(), 1u);
  o.seconds = 3;
  while (m.matchTime() < 2.5f) m.Step();
  auto after = m.States();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GT(engine::Distance(before[0].position, after[0].position), 0.5f);
}

TEST(MatchRunnerTest, ShiftScriptMovesTimesAndKeepsLinesOneForOne) {
  std::string in = "# a comment\n0.5 axis Vertical 1\n  2 key tap space # jump\nsoon key tap x\n\n";
  // 0.5 becomes 1.75 and 2 becomes 3.25, written with six decimals. A line whose first word is no
  // number, such as "soon", passes through unchanged, as do indents, comments and blank lines.
  std::string out = rooms::MatchRunner::ShiftScript(in, 1.25);
  EXPECT_EQ(out, "# a comment\n1.750000 axis Vertical 1\n  3.250000 key tap space # jump\nsoon key tap x\n\n");
}

TEST(MatchRunnerTest, AMissingSceneIsReportedNotPlayed) {
  rooms::MatchOptions o = Options(1);
  o.scene = "NoSuchScene";
  rooms::MatchRunner m(o);
  EXPECT_FALSE(m.Start());
  EXPECT_NE(m.error().find("NoSuchScene"), std::string::npos);
}

}  // namespace
