/*
 * Runs whole matches in one process through the match runner and checks that they repeat exactly,
 * follow their input script and refuse a scene that doesn't exist. The tests share one set of
 * options built on the shipped script and change only what they examine. A runner has to be
 * started before it is stepped or run, and its states, clients and hash are read from it
 * afterwards.
 */
#include "MatchRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "gameplay/player/PlayerController.h"
#include "rooms/PlayerManager.h"
#include "support/ContentFixture.h"

namespace {

// A file that can't be opened yields an empty string, not an error; the first test asserts against
// that.
std::string DefaultInput() {
  std::ifstream in(engine::Content::DefaultDirectory() + "/input/match_default.txt");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

citygame::MatchOptions Options(uint64_t seed, int clients = 2, float seconds = 3) {
  citygame::MatchOptions o;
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
  std::vector<citygame::CharacterState> states;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The outcome is held
// by value, so it outlives the runner.
Outcome Play(const citygame::MatchOptions& o) {
  citygame::MatchRunner m(o);
  EXPECT_TRUE(m.Start()) << m.error();
  m.Run();
  return {m.StateHash(), m.States()};
}

TEST(MatchRunnerTest, TheSameMatchTwiceEndsBitForBitTheSame) {
  ASSERT_FALSE(DefaultInput().empty());
  Outcome a = Play(Options(7)), b = Play(Options(7));
  EXPECT_EQ(a.hash, b.hash);
  ASSERT_EQ(a.states.size(), b.states.size());
  // Every phone holds its own character and a copy of the other's.
  EXPECT_EQ(a.states.size(), 4u);
  int owners = 0;
  for (auto& s : a.states) owners += s.owner ? 1 : 0;
  EXPECT_EQ(owners, 2);

  // The seed picks the spawn points, which the row would hide.
  citygame::MatchOptions spread7 = Options(7), spread8 = Options(8);
  // With gathering off the characters stay at their spawn points, so a different seed can show in
  // the hash.
  spread7.gather = spread8.gather = false;
  EXPECT_NE(Play(spread8).hash, Play(spread7).hash);
  citygame::MatchOptions still = Options(7);
  // A script holding only a comment gives no input, which proves that the script affects the hash.
  still.inputText = "# nobody moves\n";
  EXPECT_NE(Play(still).hash, a.hash);
}

TEST(MatchRunnerTest, ScriptedCharactersMove) {
  citygame::MatchOptions o = Options(3, 1, 0.1f);
  citygame::MatchRunner m(o);
  ASSERT_TRUE(m.Start()) << m.error();
  m.Run();
  auto before = m.States();
  ASSERT_EQ(before.size(), 1u);
  float farthest = 0;
  while (m.matchTime() < 2.5f) {
    m.Step();
    auto now = m.States();
    ASSERT_EQ(now.size(), 1u);
    // Keeps the largest distance seen, so a character that walks out and back still counts as
    // having moved.
    farthest = std::max(farthest, engine::Distance(before[0].position, now[0].position));
  }
  EXPECT_GT(farthest, 0.5f);
}

TEST(MatchRunnerTest, TheDefaultMatchStandsTheCharactersTogetherAndTheyPickUpAndFight) {
  citygame::MatchOptions o = Options(5, 3, 6);
  citygame::MatchRunner m(o);
  ASSERT_TRUE(m.Start()) << m.error();
  std::vector<engine::Vec3> row;
  // Each character appears once per phone; taking only the owner's copy leaves one position per
  // player, in phone order.
  for (auto& s : m.States())
    if (s.owner) row.push_back(s.position);
  ASSERT_EQ(row.size(), 3u);
  for (size_t k = 1; k < row.size(); ++k) {
    EXPECT_NEAR(row[k].x - row[k - 1].x, o.gatherSpacing, 1e-3f) << "slot by actor, along +x";
    EXPECT_NEAR(row[k].z, row[0].z, 1e-3f);
  }
  m.Run();
  int hurt = 0, holding = 0;
  for (size_t i = 0; i < 3; ++i) {
    engine::Client& c = m.runtime().client(i);
    auto* pm = c.scene().FindObjectOfType<rooms::PlayerManager>();
    ASSERT_TRUE(pm && pm->playerController);
    gameplay::PlayerController* pc = pm->playerController.get();
    // Slot i's pickup, from the runner's list.
    const std::string& offered = o.pickups[i % o.pickups.size()];
    // The weapon's name starts with its category digit, which is also its index in currentWeapon:
    // a name starting with '2' is looked up in slot 2.
    int category = offered[0] - '0';
    ASSERT_LT(size_t(category), pc->currentWeapon.size());
    // Covers both a player who is dead now and one who has already respawned.
    bool died = pc->_isDead || pc->respawnCount() > 0;
    auto& held = pc->currentWeapon[size_t(category)];
    // A death match takes the weapons of the dead.
    if (!died) {
      ASSERT_TRUE(held) << "phone " << i << " picked up nothing";
      EXPECT_EQ(held->name, offered);
      ++holding;
    }
    // A player who died counts as hurt whatever the health reads now.
    if (pc->health < pc->maxHealth || died) ++hurt;
  }
  // Without this, a match in which everyone died would skip every weapon check and still pass.
  EXPECT_GE(holding, 1);
  EXPECT_GE(hurt, 2) << "the scripted phones fight";
}

TEST(MatchRunnerTest, ShiftScriptMovesTimesAndKeepsLinesOneForOne) {
  std::string in = "# a comment\n0.5 axis Vertical 1\n  2 key tap space # jump\nsoon key tap x\n\n";
  // The shift of 1.25 turns 0.5 into 1.750000 and 2 into 3.250000, keeping indentation and
  // trailing comments. Comments, blank lines and the line whose time is not a number pass through
  // unchanged, so line numbers still match the source script.
  std::string out = citygame::MatchRunner::ShiftScript(in, 1.25);
  EXPECT_EQ(out, "# a comment\n1.750000 axis Vertical 1\n  3.250000 key tap space # jump\nsoon key tap x\n\n");
}

TEST(MatchRunnerTest, AMissingSceneIsReportedNotPlayed) {
  citygame::MatchOptions o = Options(1);
  o.scene = "NoSuchScene";
  citygame::MatchRunner m(o);
  EXPECT_FALSE(m.Start());
  // The error has to name the scene that was asked for.
  EXPECT_NE(m.error().find("NoSuchScene"), std::string::npos);
}

}  // namespace
