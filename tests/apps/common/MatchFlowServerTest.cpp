// The match clock between processes: two phones play a short match against a
// roomserver process; each ends once, and the room the master closed leaves
// the lobby's list.
#include <gtest/gtest.h>

#include "MatchRunner.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "rooms/MatchTimerManager.h"
#include "support/ContentFixture.h"
#include "support/RoomServerProcess.h"

namespace {

TEST(MatchFlowServerTest, BothPhonesEndOnceAndTheClosedRoomLeavesTheLobby) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0) << "roomserver did not report its port";
  citygame::MatchOptions o;
  o.content = testsupport::RepoContent();
  o.clients = 2;
  o.seconds = 3.5f;
  o.matchSeconds = 3;
  o.gather = false;
  o.server = "udp:127.0.0.1:" + std::to_string(port);
  citygame::MatchRunner match(o);
  // A third phone in the lobby beside the match, there before the room is made.
  struct Watcher : net::Callbacks {
    net::Client* net = nullptr;
    bool sawOpen = false, listedLast = false;
    void onConnected() override { net->joinLobby(); }
    void onRoomList(const std::vector<net::RoomEntry>& rooms) override {
      listedLast = false;
      for (auto& r : rooms)
        if (r.name == "match") {
          listedLast = true;
          sawOpen = sawOpen || r.open;
        }
    }
  } watcher;
  engine::ClientOptions lo;
  lo.name = "lobby";
  lo.content = o.content;
  engine::Client& lobby = match.runtime().AddClient(lo);
  net::Client& ln = net::Client::For(lobby);
  watcher.net = &ln;
  ln.addCallbacks(&watcher);
  {
    engine::CurrentClientScope scope(lobby);
    ln.settings().endpoint = o.server;
    ln.settings().nickname = "Watcher";
    ASSERT_TRUE(ln.connectUsingSettings());
  }
  ASSERT_TRUE(match.Start()) << match.error();
  match.Run();
  for (int k = 0; k < 2; ++k) {
    engine::Client& c = match.runtime().client(size_t(k));
    EXPECT_TRUE(match.MatchEnded(k)) << k;
    EXPECT_EQ(c.log().CountContaining("Match has ended for all players!"), 1u) << k;
    EXPECT_EQ(match.Clock(k), "00:00");
  }
  // The master closed and hid it: the lobby's later lists leave it out.
  for (int i = 0; i < 120 && watcher.listedLast; ++i) match.Step();
  EXPECT_TRUE(watcher.sawOpen) << "the room was listed while it was open";
  EXPECT_FALSE(watcher.listedLast);
  ln.removeCallbacks(&watcher);
  EXPECT_TRUE(server.Alive());
}

}  // namespace
