#include <gtest/gtest.h>

#include "apps/RunCitygame.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using apptest::Result;
using apptest::RunCitygame;

std::string LastLine(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(MatchCommandTest, PlaysAMatchDrawsItAndEndsWithTheHash) {
  fs::path png = fs::temp_directory_path() / ("citygame-match-" + std::to_string(::getpid()) + ".png");
  Result r = RunCitygame("match --clients 2 --seconds 3 --snapshot " + png.string());
  ASSERT_EQ(r.code, 0) << r.out;
  std::string last = LastLine(r.out);
  EXPECT_TRUE(std::regex_match(last, std::regex("match hash: [0-9a-f]{16}"))) << last;
  EXPECT_NE(r.out.find("phone1: character"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("phone2: character"), std::string::npos) << r.out;

  std::ifstream f(png, std::ios::binary);
  ASSERT_TRUE(f) << r.out;
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // 1024 x 1024: width and height of the IHDR chunk, big-endian.
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\x04\0\0\0\x04\0", 8));
  fs::remove(png);

  // The same match again gives the same hash.
  Result again = RunCitygame("match --clients 2 --seconds 3");
  ASSERT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(LastLine(again.out), last);
}

// The default script has every phone send a line through the match screen's
// chat field; the end shows the bubbles, phone 1's log and list, and those of
// a phone that joined late.
TEST(MatchCommandTest, ShowsTheChatAndThePlayerListAlsoForALateJoiner) {
  Result r = RunCitygame("match --clients 2 --seconds 9 --join-late 8");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"phone1 chat: Player1: hello everyone (F24033)\n",
                           "phone1 chat: Player2: hello everyone (338CF2)\n",
                           "phone1 player list: Player1 (F24033)\n",
                           "phone1 player list: Player3 (4DD94D)\n",
                           "phone3 (joined late) chat: Player1: hello everyone (F24033)\n",
                           "phone3 (joined late) chat: Player2: hello everyone (338CF2)\n",
                           "phone3 (joined late) player list: Player2 (338CF2)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("phone1: character [^\n]*, says \"hello everyone\"\n"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("phone2: character [^\n]*, says \"hello everyone\"\n"))) << r.out;
}

// The second place of the row holds a rocket launcher: its phone picks it up
// and fires at its neighbour, and the rocket goes off.
TEST(MatchCommandTest, TheRowsRocketLauncherFires) {
  Result r = RunCitygame("match --clients 2 --seconds 8");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("[phone2] Ракета взорвалась!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[phone1] attacker 2000001"), std::string::npos) << "the blast reached phone 1\n" << r.out;
}

// Phone 1 sits in a parked car of the shipped templates and plays the first
// shipped station, served on 127.0.0.1: its line shows the station, a title of
// the test programme and the seconds played.
TEST(MatchCommandTest, ARadioPlaysInPhoneOnesCar) {
  Result r = RunCitygame("match --clients 2 --seconds 6 --radio");
  ASSERT_EQ(r.code, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("phone1: radio City FM, \"([^\"]*)\", ([0-9.]+) s played\n")))
      << r.out;
  EXPECT_EQ(m[1], "Morning Traffic") << "the title replaces \"loading...\"";
  EXPECT_GT(std::stod(m[2]), 1.0);
  EXPECT_LE(std::stod(m[2]), 6.0) << "play time never runs ahead of the scene clock";
  EXPECT_EQ(r.out.find("phone2: radio"), std::string::npos) << "only phone 1 sits in a car";
}

// A short clock on the shipped scene: the match counts down, closes, ends with
// the cards on every phone, and the signed-in players get their award.
TEST(MatchCommandTest, AShortMatchEndsWithCardsAndAwardsSignedInPlayers) {
  Result r = RunCitygame("match --clients 3 --seconds 10 --match-seconds 8 --accounts");
  ASSERT_EQ(r.code, 0) << r.out;
  for (const char* line : {"Room closed 30 seconds before match ends.", "Match has ended for all players!",
                           "match ended; result cards:\n  1. ", "\n  3. ", "leaderboard:", "kill feed:",
                           "phone1 account before: level 1, experience 0, kills 0, deaths 0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("\n  4. "), std::string::npos) << "three players, three cards";
  // Each card's reward lands in its own player's profile, kills and deaths with it.
  std::regex card(R"(\n  (\d)\. (Player\d) (\d+)/(\d+) \+(\d+) XP, favourite weapon (\S+), car (\S+), graffiti (\S+))");
  int cards = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), card), end; it != end; ++it) {
    ++cards;
    const std::smatch& m = *it;
    std::string phone = "phone" + m[2].str().substr(6);
    std::string after = phone + " account after: level 1, experience " + m[5].str() + ", kills " + m[3].str() +
                        ", deaths " + m[4].str() + "\n";
    EXPECT_NE(r.out.find(after), std::string::npos) << after << r.out;
    EXPECT_EQ(m[7].str(), "none") << "no car picked";
  }
  EXPECT_EQ(cards, 3) << r.out;
}

TEST(MatchCommandTest, BadOptionsAreRefused) {
  EXPECT_EQ(RunCitygame("match --clients 0").code, 2);
  EXPECT_EQ(RunCitygame("match --clients two").code, 2);
  EXPECT_EQ(RunCitygame("match --seconds -1").code, 2);
  EXPECT_EQ(RunCitygame("match --mode team").code, 2);
  EXPECT_EQ(RunCitygame("match --frobnicate").code, 2);
  EXPECT_EQ(RunCitygame("match --seconds 5 --join-late -1").code, 2);
  EXPECT_EQ(RunCitygame("match --seconds 5 --join-late 6").code, 2);
  EXPECT_EQ(RunCitygame("match --seconds 5 --join-late soon").code, 2);
  EXPECT_EQ(RunCitygame("match --match-seconds 0").code, 2);
  EXPECT_EQ(RunCitygame("match --match-seconds later").code, 2);
  Result r = RunCitygame("match --seconds 1 --input /nonexistent/input.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("/nonexistent/input.txt"), std::string::npos) << r.out;
}

}  // namespace
