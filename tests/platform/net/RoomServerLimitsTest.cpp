// The roomserver's limits as an operator sets them, and what a flood meets.
#include "NetFixture.h"
#include "ServerHostFake.h"
#include "UdpPlayers.h"
#include "platform/net/EnetLink.h"
#include "support/RoomServerProcess.h"
#include "support/RunCommand.h"

using namespace nettest;
using namespace net::proto;

// Runs the real binary once per command line: exit code 0 when help was asked for, 2 when the
// options are wrong, and the usage text in both cases.
TEST(RoomServerLimits, HelpPrintsTheUsageAndABadOptionStillFails) {
  struct Case {
    const char* args;
    int code;
  };
  // The --bogus and --rate cases still pass --port 0, so the option under test is what makes them
  // fail. Starting with no options at all counts as an error too.
  for (auto& c : std::vector<Case>{{"--help", 0}, {"-h", 0}, {"--port 0 --bogus", 2}, {"--port 0 --rate calls=x", 2}, {"", 2}}) {
    auto r = testsupport::RunCommand(std::string(ROOMSERVER_PATH) + " " + c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.out.find("usage: roomserver --port N"), std::string::npos) << c.args;
    EXPECT_NE(r.out.find("--max-per-address"), std::string::npos) << c.args;
  }
}

TEST(RoomServerLimits, ARateLimitDropsTheFloodAndTheConnectionGoesOn) {
  net::ServerOptions o;
  // The first number is the refill per second, the second the size of the bucket.
  o.rates.of(net::MessageKind::Calls) = net::Rate{10, 20};
  ServerRig rig(o);
  rig.Hello(1);
  rig.Hello(2);
  rig.Send(1, CreateRoom{"r", {}, {}});
  rig.Send(2, JoinRoom{"r", {}});
  for (int i = 0; i < 100; ++i) rig.Send(1, Rpc{5, "Note", {net::Value(i)}, net::Target::Others, -1, net::Buffering::Append});
  // The clock has not moved since the first call, so nothing was refilled: 20 of the 100 calls
  // pass and 80 are counted as limited.
  EXPECT_EQ(rig.Got<RpcCall>(2).size(), 20u) << "the burst";
  EXPECT_EQ(rig.server->stats().rateLimited, 80u);
  // Other kinds are not held back, and the bucket fills again with time.
  rig.Send(1, Ping{1.0});
  EXPECT_EQ(rig.Got<Pong>(1).size(), 1u);
  rig.now += 1;
  for (int i = 0; i < 100; ++i) rig.Send(1, Rpc{5, "Note", {net::Value(i)}, net::Target::Others, -1, net::Buffering::Append});
  // Got returns all that came since the start: 20 calls from the first flood and the 10 that one
  // second refilled.
  EXPECT_EQ(rig.Got<RpcCall>(2).size(), 30u);
  EXPECT_FALSE(rig.host.closed.count(1));
}

TEST(RoomServerLimits, ListedPropertyFlipsReachALobbyMemberAFewTimesASecond) {
  net::ServerOptions o;
  o.rates = net::RateLimits::None();  // the coalescing alone
  ServerRig rig(o);
  rig.Hello(1);
  rig.Hello(9);
  RoomOptionsW listed;
  listed.lobbyKeys = {"mode"};
  rig.Send(1, CreateRoom{"r", listed, {}});
  rig.Send(9, JoinLobby{});
  // Joining the lobby may already have brought a list, so only those after this count are
  // measured.
  size_t before = rig.Got<RoomList>(9).size();
  // 3,000 flips over half a second, the server ticking in between as it does.
  for (int i = 0; i < 3000; ++i) {
    // The server is handed its time, so the flips take 0.5 s on the rig's clock however fast the
    // loop runs.
    rig.now += 0.5 / 3000;
    rig.Send(1, SetRoomProps{uint32_t(i), {{"mode", net::Value(i % 2)}}, false, {}});
    rig.server->Tick(rig.now);
  }
  rig.now += 1;
  // This late tick lets out a list that was still held back; without it the final value might not
  // be seen.
  rig.server->Tick(rig.now);
  auto lists = rig.Got<RoomList>(9);
  EXPECT_LE(lists.size() - before, 4u);
  ASSERT_FALSE(lists.empty());
  // The last flip has i = 2999, and 2999 % 2 is 1.
  EXPECT_EQ(lists.back().rooms.at(0).lobbyProps.at("mode").asInt(), 1) << "the last word arrives";
}

TEST(RoomServerLimits, AListedPropertyThatWouldOutgrowTheRoomListIsRefused) {
  ServerRig rig;
  rig.Hello(1);
  RoomOptionsW listed;
  listed.lobbyKeys = {"mode"};
  rig.Send(1, CreateRoom{"r", listed, {}});
  rig.Send(1, SetRoomProps{1, {{"mode", net::Value(std::string(4000, 'x'))}}, false, {}});
  ASSERT_EQ(rig.Got<PropsResult>(1).size(), 1u);
  EXPECT_FALSE(rig.Got<PropsResult>(1)[0].ok);
  // The same bytes unlisted are fine.
  rig.Send(1, SetRoomProps{2, {{"notes", net::Value(std::string(4000, 'x'))}}, false, {}});
  EXPECT_TRUE(rig.Got<PropsResult>(1).back().ok);
  // Creating with them listed is refused too.
  rig.Hello(2);
  listed.props = {{"mode", net::Value(std::string(4000, 'x'))}};
  rig.Send(2, CreateRoom{"big", listed, {}});
  EXPECT_EQ(rig.Got<OpFailed>(2).size(), 1u);
}

TEST(RoomServerLimits, TheFullestRoomListAndSnapshotStillFitInOneMessage) {
  net::ServerOptions o;
  o.rates = net::RateLimits::None();
  ServerRig rig(o);
  RoomOptionsW listed;
  listed.lobbyKeys = {"mode"};
  listed.props = {{"mode", net::Value(std::string(1400, 'x'))}};
  // Each room costs some 1,500 bytes, 1,400 of mode and a name of just over 100, so 500 rooms make
  // a list of about 750 KB. The number at the end keeps the names distinct.
  for (net::PeerId p = 1; p <= 500; ++p) {
    rig.Hello(p);
    rig.Send(p, CreateRoom{std::string(100, 'a') + std::to_string(p), listed, {}});
  }
  rig.Hello(600);
  rig.Send(600, JoinLobby{});
  // The fake host keeps only messages that decode, so finding the list here shows that it came
  // through whole.
  ASSERT_EQ(rig.Got<RoomList>(600).size(), 1u);
  EXPECT_EQ(rig.Got<RoomList>(600)[0].rooms.size(), 500u);

  // Players' properties of one room stop short of what a snapshot can carry.
  net::ServerOptions big;
  big.rates = net::RateLimits::None();
  big.maxPlayersPerRoom = 100;
  ServerRig room(big);
  room.Hello(1);
  room.Send(1, CreateRoom{"r", {}, {}});
  int refused = 0;
  // Were all 59 accepted, their skins would come to 885,000 bytes; the server must refuse some
  // before that.
  for (net::PeerId p = 2; p <= 60; ++p) {
    room.Hello(p);
    room.Send(p, JoinRoom{"r", {}});
    room.Send(p, SetPlayerProps{1, {{"skin", net::Value(std::string(15000, 's'))}}, false, {}});
    refused += !room.Got<PropsResult>(p).back().ok;
  }
  EXPECT_GT(refused, 0);
  room.Hello(99);
  room.Send(99, JoinRoom{"r", {}});
  EXPECT_EQ(room.Got<RoomJoined>(99).size(), 1u);
}

TEST(RoomServerLimits, ConnectionsFromOneAddressAreBounded) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH, {"--max-per-address", "2"});
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::string err;
  // Open is expected to succeed even for the connection over the limit; the refusal arrives later
  // as a Closed event.
  auto third = net::EnetLink::Open("127.0.0.1", uint16_t(port), err);
  ASSERT_TRUE(third) << err;
  std::vector<net::LinkEvent> events;
  bool closed = false;
  ASSERT_TRUE(u.Until([&] {
    third->Poll(events);
    for (auto& e : events) closed = closed || e.kind == net::LinkEvent::Kind::Closed;
    return closed;
  }));
  // The first two are still served.
  EXPECT_TRUE(u.net(a).createRoom("r"));
  EXPECT_TRUE(u.Until([&] { return u.net(a).inRoom(); }));
  EXPECT_TRUE(server.Alive());
}

TEST(RoomServerLimits, AnOperatorsRateLimitHoldsOverUdpAndThePhoneStaysConnected) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH, {"--rate", "calls=5/10"});
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(b, 0);
  ASSERT_TRUE(u.Seat(a, b, "r"));
  int id = u.Spawn(a, b);
  ASSERT_NE(id, 0);
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    for (int i = 0; i < 50; ++i) u.net(a).findView(id)->rpc("Note", net::Target::Others, net::Args("flood"));
  }
  // The condition is never true, so this simply lets 0.3 s pass for the calls to arrive.
  u.Until([] { return false; }, 0.3);
  size_t got = u.probe(b, id)->calls.size();
  // The burst of 10 gets through, and the short wait adds only one or two at 5 per second (0.3 * 5
  // = 1.5); the bound of 20 leaves room for a slow machine.
  EXPECT_GE(got, 10u);
  EXPECT_LT(got, 20u);
  EXPECT_TRUE(u.net(a).isConnected());
  EXPECT_TRUE(u.net(a).setRoomProps({{"still", 1}}));
  EXPECT_TRUE(u.Until([&] { return u.net(b).room()->props.count("still") > 0; }));
}
