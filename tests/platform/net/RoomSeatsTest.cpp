// Seats, identity and the fair room buffer, driven message by message.
#include <gtest/gtest.h>

#include "ServerHostFake.h"

using namespace net;
using namespace net::proto;
using nettest::ServerRig;

namespace {

// Ids come in blocks of kIdsPerActor, one for each actor number. Actors start at 1, so an id below
// kIdsPerActor lies in no actor's block.
constexpr int32_t kObj = 1 * kIdsPerActor + 1;  // actor 1's first object
// The key the server counts rooms under: application and version from the Hello, joined by a
// slash.
const std::string kApp = "citygame/1.0";

RoomOptionsW WithTtl(double ttl) {
  RoomOptionsW o;
  o.playerTtl = ttl;
  return o;
}

// Peers 1 and 2 as actors 1 and 2 in room "r", actor 1 with one object.
void Seat(ServerRig& rig, const RoomOptionsW& o = {}) {
  // The order decides the actor numbers: the creator becomes actor 1 and the joiner actor 2. The
  // object is one record in the room's buffer, which the counts in the tests below include.
  rig.Hello(1);
  rig.Hello(2);
  rig.Send(1, CreateRoom{"r", o, {}});
  rig.Send(2, JoinRoom{"r", {}});
  rig.Send(1, Instantiate{"Probe", Vec3(0.0f), Quat(1, 0, 0, 0), 0, {}, {kObj}});
}

// Takes the latest RoomJoined, so after a rejoin it gives the renewed token. The peer must have
// joined a room, as back() needs at least one message.
Bytes TokenOf(ServerRig& rig, PeerId peer) { return rig.Got<RoomJoined>(peer).back().rejoinToken; }

Message Call(int32_t view, const std::string& method, int i, Buffering b = Buffering::Append) {
  return Rpc{view, method, {Value(i)}, Target::AllBuffered, -1, b};
}

// Who sent which calls of a late joiner's replay, as "method:arg from actor".
std::vector<std::string> ReplayOf(ServerRig& rig, PeerId peer) {
  std::vector<std::string> out;
  // Reads the first argument without a check, which holds because Call puts exactly one integer
  // into each call.
  for (auto& c : rig.Got<BufferedCall>(peer))
    out.push_back(c.call.method + ":" + std::to_string(c.call.args[0].asInt()) + " from " + std::to_string(c.call.sender));
  return out;
}

// Used once the calls are in: what this peer receives on joining is what the room's buffer still
// holds.
void LateJoiner(ServerRig& rig, PeerId peer) {
  rig.Hello(peer);
  rig.Send(peer, JoinRoom{"r", {}});
}

}  // namespace

TEST(RoomSeats, RejoinTokensAreUnpredictableAndServeOneRejoin) {
  // The same seed no longer gives the same tokens.
  ServerRig one, two;
  // Both rigs go through the same steps, so tokens that followed from the setup alone would come
  // out equal.
  Seat(one);
  Seat(two);
  EXPECT_EQ(TokenOf(one, 2).size(), 16u);
  EXPECT_NE(TokenOf(one, 2), TokenOf(two, 2));
  EXPECT_NE(TokenOf(one, 1), TokenOf(one, 2));

  ServerRig rig;
  Seat(rig, WithTtl(10));
  Bytes first = TokenOf(rig, 2);
  rig.server->OnDisconnect(2, rig.now);
  rig.Hello(3);
  // A new connection takes the old seat: peer 3 asks for actor 2, so the seat belongs to the actor
  // number and the token, not to the peer.
  rig.Send(3, Rejoin{"r", 2, first, {}});
  ASSERT_EQ(rig.Got<RoomJoined>(3).size(), 1u);
  Bytes renewed = TokenOf(rig, 3);
  EXPECT_NE(renewed, first);
  // Dropped again: the old token is spent, the new one works.
  rig.server->OnDisconnect(3, rig.now);
  rig.Hello(4);
  rig.Send(4, Rejoin{"r", 2, first, {}});
  EXPECT_TRUE(rig.Got<RoomJoined>(4).empty());
  // The refused attempt leaves peer 4 connected and the seat untouched, so the same peer can try
  // again with the right token.
  rig.Send(4, Rejoin{"r", 2, renewed, {}});
  EXPECT_EQ(rig.Got<RoomJoined>(4).size(), 1u);
}

TEST(RoomSeats, OnlyADroppedSeatWithinItsTimeToLiveCanBeTakenBack) {
  struct Case {
    const char* what;
    bool drop;          // the seat's player dropped first
    double wait;        // seconds after the drop
    bool rightToken;
    bool joined;
  };
  const std::vector<Case> cases = {
      {"a seat still in use", false, 0, true, false},
      {"a dropped seat with a wrong token", true, 0, false, false},
      {"a dropped seat past its time-to-live", true, 10.5, true, false},
      {"a dropped seat in time with its token", true, 9, true, true},
  };
  for (auto& c : cases) {
    ServerRig rig;
    Seat(rig, WithTtl(10));
    Bytes token = TokenOf(rig, 2);
    // Flips one bit and keeps the length, so the token is wrong by its content alone.
    if (!c.rightToken) token[0] ^= 1;
    if (c.drop) rig.server->OnDisconnect(2, rig.now);
    // The seat lasts 10 s from the drop: 9 is in time, 10.5 is too late.
    rig.now += c.wait;
    rig.Hello(3);
    rig.Send(3, Rejoin{"r", 2, token, {}});
    EXPECT_EQ(rig.Got<RoomJoined>(3).size(), c.joined ? 1u : 0u) << c.what;
    EXPECT_EQ(rig.Got<OpFailed>(3).size(), c.joined ? 0u : 1u) << c.what;
    EXPECT_FALSE(rig.host.closed.count(2)) << c.what << ": the seated player stays";
  }
}

TEST(RoomSeats, NetworkNamesWithControlCharactersAreRefusedDuplicatesAreNot) {
  ServerRig rig;
  // Spelled out instead of using rig.Hello, so that the nickname can be chosen. A bad name here
  // closes the connection, while a bad rename inside a room is only refused.
  rig.server->OnConnect(1, rig.now);
  rig.Send(1, Hello{kProtocolVersion, "citygame", "1.0", "bad\nname", ""});
  EXPECT_TRUE(rig.host.closed.count(1));
  EXPECT_TRUE(rig.Got<Welcome>(1).empty());

  rig.Hello(2);
  rig.Hello(3);
  rig.Send(2, CreateRoom{"r", {}, {"Rider", {}}});
  rig.Send(3, JoinRoom{"r", {"Rider", {}}});
  ASSERT_EQ(rig.Got<RoomJoined>(3).size(), 1u);
  EXPECT_EQ(rig.Got<RoomJoined>(3)[0].room.players[0].nickname, "Rider");
  EXPECT_EQ(rig.Got<RoomJoined>(3)[0].room.players[1].nickname, "Rider");
  // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
  // control character 0x1b.
  rig.Send(3, SetNickname{"Ri\x1b[31mder"});
  EXPECT_EQ(rig.Got<Refused>(3).size(), 1u);
  EXPECT_TRUE(rig.Got<PlayerPropsChanged>(2).empty()) << "the others never see it";
  // The same name it already has, and the same as peer 2's, is still accepted and announced.
  rig.Send(3, SetNickname{"Rider"});
  EXPECT_EQ(rig.Got<PlayerPropsChanged>(2).size(), 1u);
}

TEST(RoomBuffer, AnotherPlayerCannotEraseTheOwnersBufferedCalls) {
  ServerOptions o;
  o.maxBufferedCallsPerView = 4;
  ServerRig rig(o);
  Seat(rig);
  rig.Send(1, Call(kObj, "Colors", 1, Buffering::ReplaceLatest));
  rig.Send(1, Call(kObj, "Loadout", 1));
  // Actor 2 replaces "its" latest colours and floods the view with chat.
  rig.Send(2, Call(kObj, "Colors", 9, Buffering::ReplaceLatest));
  for (int i = 0; i < 50; ++i) rig.Send(2, Call(kObj, "Chat", i));
  // The owner replaces its own.
  rig.Send(1, Call(kObj, "Colors", 2, Buffering::ReplaceLatest));
  LateJoiner(rig, 5);
  // In order of arrival. The limit of 4 leaves chats 46 to 49 of the 50, with Colors:9 beside
  // them. ReplaceLatest removed only the sender's own earlier call: actor 1's Colors:1 is gone and
  // its Colors:2 stands at the end, while actor 2's Colors:9 stays.
  EXPECT_EQ(ReplayOf(rig, 5), (std::vector<std::string>{"Loadout:1 from 1", "Colors:9 from 2", "Chat:46 from 2",
                                                         "Chat:47 from 2", "Chat:48 from 2", "Chat:49 from 2",
                                                         "Colors:2 from 1"}));
}

TEST(RoomBuffer, AFloodAgainstTheRoomBoundsEvictsOnlyTheFloodersRecords) {
  struct Case {
    const char* what;
    ServerOptions o;
  };
  ServerOptions records, bytes;
  // Each case lowers one limit and leaves the others at their defaults.
  records.maxBufferedPerRoom = 20;
  bytes.maxBufferedBytesPerRoom = 4000;
  ServerOptions player;
  player.maxBufferedBytesPerPlayer = 3000;
  for (auto& c : std::vector<Case>{{"room records", records}, {"room bytes", bytes}, {"player bytes", player}}) {
    ServerRig rig(c.o);
    Seat(rig);
    rig.Send(1, Call(kObj, "Colors", 1));
    rig.Send(1, Call(kObj, "Loadout", 1));
    // Each call has a method name of its own, so none of them counts as a repeat of another.
    for (int i = 0; i < 200; ++i) rig.Send(2, Call(kObj, "Chat" + std::to_string(i), i));
    // An honest call into the full buffer is kept too: the flood makes room for it.
    rig.Send(1, Call(kObj, "Emote", 1));
    LateJoiner(rig, 5);
    auto replay = ReplayOf(rig, 5);
    // Four entries are needed for the checks below to look at four different records: two at the
    // front and two at the end.
    ASSERT_GE(replay.size(), 4u) << c.what;
    EXPECT_EQ(replay[0], "Colors:1 from 1") << c.what;
    EXPECT_EQ(replay[1], "Loadout:1 from 1") << c.what;
    EXPECT_EQ(replay[replay.size() - 2], "Chat199:199 from 2") << c.what << ": the flood keeps its latest";
    EXPECT_EQ(replay.back(), "Emote:1 from 1") << c.what;
    EXPECT_LT(replay.size(), 200u) << c.what;
  }
}

TEST(RoomBuffer, FiftyThousandSceneRemovalsStayCompactAndReachALateJoiner) {
  ServerOptions o;
  o.rates = RateLimits::None();  // the removals come all at once here
  ServerRig rig(o);
  Seat(rig);
  rig.Send(1, Call(kObj, "Colors", 1));
  for (int32_t id = 1; id <= 50000; ++id) rig.Send(1, Destroy{id});
  // The two are actor 1's object and its Colors call. The 50000 removals do not count here, yet
  // each one reaches the late joiner below.
  EXPECT_EQ(rig.server->bufferedCount(kApp, "r"), 2) << "removals are kept apart from the records";
  rig.host.got.clear();
  LateJoiner(rig, 5);
  EXPECT_EQ(rig.Got<Destroyed>(5).size(), 50000u);
  EXPECT_EQ(ReplayOf(rig, 5), std::vector<std::string>{"Colors:1 from 1"});
  // A removed scene view stays removed.
  rig.Send(1, Call(7, "Colors", 1));
  EXPECT_EQ(rig.server->bufferedCount(kApp, "r"), 2);
}

TEST(RoomBuffer, AnEndlessTimeToLiveIsCappedAndAVanishedRoomLeavesTheList) {
  ServerOptions o;
  o.maxPlayerTtl = 30;
  ServerRig rig(o);
  // A negative time-to-live asks for seats that never expire, and maxPlayerTtl brings it down to
  // 30 s.
  RoomOptionsW endless = WithTtl(-1);
  endless.lobbyKeys = {"scene"};
  Seat(rig, endless);
  rig.Hello(9);
  // Joins the lobby while the room still exists, so it has to be told when the room goes.
  rig.Send(9, JoinLobby{});
  rig.server->OnDisconnect(1, rig.now);
  rig.server->OnDisconnect(2, rig.now);
  // Both seats were dropped at the same moment: 29 s is inside the cap of 30, and the 2 s added
  // next make it 31.
  rig.now += 29;
  rig.server->Tick(rig.now);
  EXPECT_EQ(rig.server->roomCount(), 1u) << "still waiting for them";
  rig.now += 2;
  rig.server->Tick(rig.now);
  EXPECT_EQ(rig.server->roomCount(), 0u);
  // One more second and tick give the server time to send the lobby its list. Only the latest list
  // counts, as earlier ones may still name the room.
  rig.now += 1;
  rig.server->Tick(rig.now);
  ASSERT_FALSE(rig.Got<RoomList>(9).empty());
  EXPECT_TRUE(rig.Got<RoomList>(9).back().rooms.empty());
}
