// The room logic checks who may do what; forged or malformed requests change nothing.
#include <gtest/gtest.h>

#include "ServerHostFake.h"

using namespace net;
using namespace net::proto;
using nettest::ServerRig;

namespace {

constexpr int32_t kObj = 1 * kIdsPerActor + 1;  // actor 1's first object

// Peer 1 (actor 1, master) in room "r" with one object and one buffered call; peer 2 (actor 2) too.
void SeatTwoPlayers(ServerRig& rig) {
  rig.Hello(1);
  rig.Hello(2);
  rig.Send(1, CreateRoom{"r", {}, {}});
  rig.Send(2, JoinRoom{"r", {}});
  rig.Send(1, Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {kObj}});
  rig.Send(1, Rpc{kObj, "Note", {Value("x")}, Target::AllBuffered, -1, Buffering::Append});
}

}  // namespace

TEST(ServerGuard, ForgedRequestsFromANonOwnerOrNonMasterChangeNothing) {
  struct Case {
    const char* what;
    Message forged;
  };
  const std::vector<Case> cases = {
      {"destroy of another's object", Destroy{kObj}},
      {"hand-over of another's object", TransferOwnership{kObj, 2}},
      {"stream of another's object", Stream{kObj, 1, {Value(Array{Value(1)})}}},
      {"creation in another's id range", Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {kObj + 1}}},
      {"creation with id 0", Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {0}}},
      {"the match start time", SetRoomProps{1, {{"StartTime", Value(1.0)}}, false, {}}},
      {"closing the room", SetRoomFlags{true, false, false, true}},
      {"claiming an account", SetPlayerProps{1, {{"UserId", Value("alice")}}, false, {}}},
      {"destroying the room's objects", DestroyAll{}},
      {"destroying the master's objects", DestroyPlayerObjects{1}},
      {"a call to an unknown view", Rpc{2 * kIdsPerActor + 77, "Note", {}, Target::All, -1, Buffering::Append}},
      {"a call to a player not in the room", Rpc{kObj, "Note", {}, Target::Player, 9, Buffering::Append}},
      {"a server message", Welcome{0, 1}},
  };
  for (auto& c : cases) {
    ServerRig rig;
    SeatTwoPlayers(rig);
    size_t before = rig.Count(1);
    long buffered = rig.server->bufferedCount("citygame/1.0", "r");
    uint64_t dropped = rig.server->stats().dropped;
    rig.Send(2, c.forged);
    EXPECT_EQ(rig.Count(1), before) << c.what << ": nothing reached the master";
    EXPECT_EQ(rig.server->bufferedCount("citygame/1.0", "r"), buffered) << c.what;
    EXPECT_EQ(rig.server->stats().dropped, dropped + 1) << c.what << ": logged as dropped";
  }
}

TEST(ServerGuard, TheSameRequestsFromTheRightPlayerAreCarriedOut) {
  ServerRig rig;
  SeatTwoPlayers(rig);
  size_t before = rig.Count(2);
  rig.Send(1, SetRoomProps{1, {{"StartTime", Value(1.0)}}, false, {}});
  rig.Send(1, TransferOwnership{kObj, 2});
  rig.Send(2, Stream{kObj, 1, {Value(Array{Value(1)})}});  // the new owner's
  rig.Send(2, Destroy{kObj});
  EXPECT_EQ(rig.Got<RoomPropsChanged>(2).size(), 1u);
  EXPECT_EQ(rig.Got<OwnerChanged>(2).size(), 1u);
  EXPECT_EQ(rig.Got<StreamData>(1).size(), 1u);
  EXPECT_EQ(rig.Got<Destroyed>(1).size(), 1u);
  EXPECT_GT(rig.Count(2), before);
  EXPECT_EQ(rig.server->bufferedCount("citygame/1.0", "r"), 0);
  // A view id once used is never taken again.
  rig.Send(1, Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {kObj}});
  EXPECT_EQ(rig.server->bufferedCount("citygame/1.0", "r"), 0);
}

TEST(ServerGuard, BadConnectionsAreClosedAndTheRestGoesOn) {
  ServerOptions o;
  o.helloTimeout = 2;
  ServerRig rig(o);
  SeatTwoPlayers(rig);
  // Before a hello nothing counts.
  rig.server->OnConnect(3, rig.now);
  rig.Send(3, JoinRoom{"r", {}});
  EXPECT_TRUE(rig.Got<RoomJoined>(3).empty());
  // A wrong protocol version is shown the door.
  rig.server->OnConnect(4, rig.now);
  rig.Send(4, Hello{99, "citygame", "1.0", "old", ""});
  EXPECT_TRUE(rig.host.closed.count(4));
  // Silence past the hello time-out too.
  rig.now = 3;
  rig.server->Tick(rig.now);
  EXPECT_TRUE(rig.host.closed.count(3));
  // Oversized and malformed input is dropped.
  rig.server->OnMessage(2, Bytes(70000, 1), rig.now);
  rig.server->OnMessage(2, Bytes{uint8_t(20), 1, 2, 3}, rig.now);
  EXPECT_FALSE(rig.host.closed.count(2));
  // A peer that vanishes without a goodbye leaves the room; the master stays served.
  rig.server->OnDisconnect(2, rig.now);
  EXPECT_EQ(rig.Got<PlayerLeft>(1).size(), 1u);
  rig.Send(1, Ping{1.0});
  EXPECT_EQ(rig.Got<Pong>(1).size(), 1u);
}

TEST(ServerGuard, TheBufferIsBounded) {
  ServerOptions o;
  o.maxBufferedCallsPerView = 10;
  o.maxBufferedPerRoom = 25;
  ServerRig rig(o);
  SeatTwoPlayers(rig);
  for (int i = 0; i < 40; ++i) rig.Send(1, Rpc{kObj, "Note", {Value(i)}, Target::AllBuffered, -1, Buffering::Append});
  EXPECT_EQ(rig.server->bufferedCount("citygame/1.0", "r"), 11);  // the creation and the last ten calls
  for (int k = 0; k < 5; ++k) {
    int32_t id = 1 * kIdsPerActor + 10 + k;
    rig.Send(1, Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {id}});
    for (int i = 0; i < 10; ++i) rig.Send(1, Rpc{id, "Note", {Value(i)}, Target::AllBuffered, -1, Buffering::Append});
  }
  EXPECT_LE(rig.server->bufferedCount("citygame/1.0", "r"), 25);
  // A late joiner still gets every creation before any call on it.
  rig.Hello(5);
  rig.Send(5, JoinRoom{"r", {}});
  std::set<int32_t> created;
  for (auto& m : rig.host.got[5]) {
    if (auto* c = std::get_if<Instantiated>(&m)) created.insert(c->ids[0]);
    if (auto* r = std::get_if<RpcCall>(&m)) {
      EXPECT_TRUE(created.count(r->viewId));
    }
    if (auto* r = std::get_if<BufferedCall>(&m)) {
      EXPECT_TRUE(created.count(r->call.viewId));
    }
  }
  EXPECT_EQ(created.size(), 6u);
}

TEST(ServerGuard, AKeepCountTrimsOnlyItsOwnSendersCallsOfThatMethod) {
  ServerRig rig;
  SeatTwoPlayers(rig);  // actor 1's "Note" is buffered
  for (int i = 0; i < 30; ++i)
    rig.Send(1, Rpc{kObj, "Chat", {Value(i)}, Target::AllBuffered, -1, Buffering::Append, 5});
  // Actor 2 may call on actor 1's view too; its own calls are trimmed by its own count.
  for (int i = 0; i < 4; ++i) rig.Send(2, Rpc{kObj, "Chat", {Value(100 + i)}, Target::AllBuffered, -1, Buffering::Append, 2});
  rig.Hello(5);
  rig.Send(5, JoinRoom{"r", {}});
  std::vector<std::pair<int, int>> chats;  // (sender, value)
  int notes = 0;
  for (auto& m : rig.host.got[5])
    if (auto* b = std::get_if<BufferedCall>(&m)) {
      if (b->call.method == "Note") ++notes;
      if (b->call.method == "Chat") chats.push_back({b->call.sender, b->call.args.at(0).asInt()});
    }
  EXPECT_EQ(notes, 1);
  std::vector<std::pair<int, int>> want = {{1, 25}, {1, 26}, {1, 27}, {1, 28}, {1, 29}, {2, 102}, {2, 103}};
  EXPECT_EQ(chats, want);
}
