// `citygame menu --relay` against a `citygame relay` process: a verified
// player's line reaches another phone's chat, a guest gets the red line, and
// the gate and the simulated ads print their lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "apps/RunCitygame.h"
#include "support/RoomServerProcess.h"

namespace fs = std::filesystem;

namespace {

class MenuRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("citygame-menu-relay-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir / "rider");
    fs::create_directories(dir / "guest");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // One phone's run; its own store folder keeps the phones' kept sign-ins apart.
  apptest::Result Menu(const std::string& who, const std::string& script, double seconds, const std::string& env = "") {
    fs::path file = dir / (who + ".txt");
    std::ofstream(file) << script;
    return testsupport::RunCommand(env + " timeout 60 " + std::string(CITYGAME_BIN) + " menu --script " +
                                   file.string() + " --db " + (dir / who / "backend.sqlite").string() +
                                   " --seconds " + std::to_string(seconds) + " --relay " + std::to_string(port));
  }

  fs::path dir;
  testsupport::RoomServerProcess relay;
  int port = 0;
};

TEST_F(MenuRelayTest, AVerifiedPlayersLineReachesTheOtherPhoneAndAGuestGetsTheRedLine) {
  port = relay.Start(CITYGAME_BIN, {"--db", (dir / "rider" / "backend.sqlite").string()}, {"relay"});
  ASSERT_GT(port, 0) << "the relay did not start";
  // The guest reads all along and tries to send once.
  auto guest = std::async(std::launch::async, [&] {
    return Menu("guest", "0.5 text ChatInput hello\n0.6 button ChatSend click\n1.0 ad show\n", 6.0,
                "CITYGAME_ADS_APP_KEY=test-key CITYGAME_ADS=reward");
  });
  auto rider = Menu("rider",
                    "0.2 button ToRegister click\n"
                    "0.3 text RegisterName Rider\n0.3 text RegisterEmail rider@example.com\n"
                    "0.3 text RegisterPassword secret-pass-1\n0.3 text RegisterPasswordAgain secret-pass-1\n"
                    "0.4 button RegisterSubmit click\n1.0 outbox open\n1.2 button ToLogin click\n"
                    "1.3 text LoginEmail rider@example.com\n1.3 text LoginPassword secret-pass-1\n"
                    "1.4 button SignIn click\n2.5 text ChatInput hi\n2.6 button ChatSend click\n",
                    3.5);
  auto seen = guest.get();
  ASSERT_EQ(rider.code, 0) << rider.out;
  ASSERT_EQ(seen.code, 0) << seen.out;
  EXPECT_NE(rider.out.find("chat: Rider: hi"), std::string::npos) << rider.out;
  EXPECT_NE(seen.out.find("chat: Rider: hi"), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("chat: <color=#FF0000>Для отправки сообщений войдите в аккаунт!</color>"), std::string::npos)
      << seen.out;
  EXPECT_EQ(rider.out.find("hello"), std::string::npos) << "the guest's line was sent";
  // The gate opens for offline play, and the simulated video rewards its one caller.
  EXPECT_NE(seen.out.find("gate: \"Status: Игра доступна офлайн.\""), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("+Play"), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("ad: rewarded 1 coins"), std::string::npos) << seen.out;
  EXPECT_NE(seen.out.find("ad: answered reward"), std::string::npos) << seen.out;
}

TEST_F(MenuRelayTest, ABadRelayPortIsRefused) {
  for (const char* p : {"0", "70000", "soon", "-3"}) {
    SCOPED_TRACE(p);
    auto r = apptest::RunCitygame(std::string("menu --script /dev/null --relay ") + p);
    EXPECT_EQ(r.code, 2) << r.out;
  }
}

}  // namespace
