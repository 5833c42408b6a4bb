// Two "citygame match" processes against one roomserver process meet in one
// room: each sees the other's characters and pedestrians, and a shot crosses between them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <unistd.h>

#include "apps/RunCitygame.h"
#include "support/RoomServerProcess.h"

namespace fs = std::filesystem;

namespace {

// Walk to the pickup and back, take the weapon, then shoot right and left.
const char* kScript = R"(0.1 axis Vertical 1
0.55 axis Vertical 0
0.6 axis Vertical -1
1.05 axis Vertical 0
1.1 button UpButton click
1.2 joystick JoystickCorpus 1 0
2.6 joystick JoystickCorpus -1 0
4.0 joystick JoystickCorpus 0 0
)";

int HitsFromOthers(const std::string& out) {
  int total = 0;
  std::regex line("hits from other processes (\\d+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    total += std::stoi((*it)[1]);
  return total;
}

int Count(const std::string& out, const std::string& text) {
  int n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}

// The pedestrians phone k of a process owns and mirrors, from its line of the match log; -1 without one.
struct PedestrianCount {
  int own = -1, seen = -1;
};
PedestrianCount Pedestrians(const std::string& out, int phone) {
  std::smatch m;
  std::regex line("phone" + std::to_string(phone) + ": character[^\\n]*pedestrians (\\d+) own \\(\\d+ down\\), (\\d+) seen");
  if (!std::regex_search(out, m, line)) return {};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

}  // namespace

TEST(MatchServerTest, TwoMatchProcessesMeetInOneRoomAndHitEachOther) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0) << "roomserver did not report its port";
  fs::path script = fs::temp_directory_path() / ("citygame-match-server-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(script) << kScript;
  std::string common = " --server udp:127.0.0.1:" + std::to_string(port) + " --input " + script.string() +
                       " --pedestrians 6 --no-populate";

  // Two phones first; one more phone in a second process a moment later, staying a little longer.
  auto first = std::async(std::launch::async, [&] { return apptest::RunCitygame("match --clients 2 --seconds 4" + common); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  apptest::Result second = apptest::RunCitygame("match --clients 1 --seconds 4" + common);
  apptest::Result one = first.get();
  fs::remove(script);

  ASSERT_EQ(one.code, 0) << one.out;
  ASSERT_EQ(second.code, 0) << second.out;
  for (const std::string* out : {&one.out, &second.out})
    EXPECT_TRUE(std::regex_search(*out, std::regex("match hash: [0-9a-f]{16}\\n?$"))) << *out;
  // Each its own lines: two phones in the first process, one in the second.
  EXPECT_NE(one.out.find("phone2: character"), std::string::npos) << one.out;
  EXPECT_EQ(second.out.find("phone2:"), std::string::npos) << second.out;
  // Each saw the other's characters.
  EXPECT_NE(one.out.find("phone1: actor 1, sees the characters of actors 1 2 3"), std::string::npos) << one.out;
  EXPECT_NE(second.out.find("phone1: actor 3, sees the characters of actors 1 2 3"), std::string::npos) << second.out;
  // And a shot went from one process's player to the other's.
  EXPECT_GT(HitsFromOthers(one.out) + HitsFromOthers(second.out), 0) << one.out << "\n----\n" << second.out;
  // Each process mirrors the pedestrians the other runs (six a process, made by its phones in turn;
  // one walking from a player's view into another's may change phones): the first, leaving first,
  // owns or sees all twelve; the second saw the first's go with their owners.
  int firstOwns = 0;
  for (int phone : {1, 2}) {
    PedestrianCount c = Pedestrians(one.out, phone);
    EXPECT_EQ(c.own + c.seen, 12) << one.out;
    EXPECT_GT(c.seen, 0) << one.out;
    firstOwns += c.own;
  }
  EXPECT_EQ(Count(second.out, "Удален объект NPC, созданный игроком Player1") +
                Count(second.out, "Удален объект NPC, созданный игроком Player2"),
            firstOwns)
      << second.out;
  EXPECT_TRUE(server.Alive());
}
