// The room service against a roomserver process: what a busy or hostile room
// does to the others, over UDP.
#include "NetFixture.h"
#include "UdpPlayers.h"
#include "support/RoomServerProcess.h"

using namespace nettest;

TEST(RoomServiceUdp, ANewcomerGetsTheSnapshotOfARoomLargerThanOnePacket) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // About 60 KB of room properties and 15 KB of player properties: one snapshot of 75 KB.
  net::RoomOptions o;
  o.props = {{"map", std::string(30000, 'm')}, {"roads", std::string(30000, 'r')}};
  ASSERT_TRUE(u.net(a).createRoom("big", o));
  ASSERT_TRUE(u.Until([&] { return u.net(a).inRoom(); }));
  u.net(a).setPlayerProps({{"skin", std::string(15000, 's')}});
  ASSERT_TRUE(u.Until([&] { return u.net(a).localPlayer().prop("skin") != nullptr; }));
  ASSERT_TRUE(u.net(b).joinRoom("big"));
  ASSERT_TRUE(u.Until([&] { return u.net(b).inRoom(); }));
  EXPECT_EQ(u.net(b).room()->props.at("map").asString().size(), 30000u);
  EXPECT_EQ(u.net(b).room()->props.at("roads").asString().size(), 30000u);
  ASSERT_NE(u.net(b).player(1), nullptr);
  EXPECT_EQ(u.net(b).player(1)->prop("skin")->asString().size(), 15000u);
}
