// Rooms, the lobby, properties, identity, rejoin and offline mode on the hub.
#include "NetFixture.h"

using namespace nettest;
using testsupport::MultiClient;

TEST(RoomRules, PlayersAscendTheFirstIsMasterAndTheServiceNamesGuests) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  for (int i = 0; i < 3; ++i) {
    const net::Room* room = mc.net(i).room();
    ASSERT_EQ(room->players.size(), 3u);
    // Clients and seats count from 0 here, actors and guests from 1: the client at index 2 is
    // actor 3, with nickname P2 and UserId Guest_3. The nickname comes from the client's own
    // index, the UserId from the service.
    for (int k = 0; k < 3; ++k) {
      const net::Player& p = room->players[size_t(k)];
      EXPECT_EQ(p.actor, k + 1);
      EXPECT_EQ(p.isMaster, k == 0);
      EXPECT_EQ(p.isLocal, k == i);
      EXPECT_EQ(p.nickname, "P" + std::to_string(k));
      EXPECT_EQ(p.prop("UserId")->asString(), "Guest_" + std::to_string(k + 1));
    }
    EXPECT_EQ(mc.net(i).localActor(), i + 1);
    EXPECT_EQ(mc.net(i).isMaster(), i == 0);
  }
}

TEST(RoomRules, TheMasterMovesToTheLowestActivePlayerWhenItLeaves) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  Hooks h1(mc.net(1)), h2(mc.net(2));
  ASSERT_TRUE(mc.net(0).leaveRoom());
  // The wait watches client 2 only. The checks on client 1 below rely on it having heard the same
  // news by that step.
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(2).masterActor() == 2; }));
  EXPECT_TRUE(mc.net(1).isMaster());
  EXPECT_TRUE(h2.has("left 1"));
  EXPECT_TRUE(h2.has("master 2"));
  EXPECT_TRUE(h1.has("master 2"));
  EXPECT_FALSE(mc.net(0).inRoom());
  // Leaving a room does not end the connection: the client comes back to the connected state with
  // no room.
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).isConnected() && !mc.net(0).room(); }));
}

TEST(RoomRules, RoomPropertiesChangeInOneOrderAndCompareAndSetTakesOneWinner) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  Hooks h0(mc.net(0)), h2(mc.net(2));
  ASSERT_TRUE(mc.net(1).setRoomProps({{"A", 2}}));
  // Client 0 must see A before the race, because the swaps below compare against the value 2 that
  // client 1 has just set.
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).room()->props.count("A"); }));
  // Three clients each try to raise 2 to 3 at the same moment: only one may.
  std::vector<int> results(3, -1);
  // Each result starts at -1 for "no answer yet" and becomes 0 or 1 in the callback. The wait
  // below rules out -1, so a sum of 1 means one winner and two refusals. The expected map ends
  // with each pass of the loop, so the call cannot rely on the pointer afterwards.
  for (int i = 0; i < 3; ++i) {
    net::Props expected{{"A", 2}};
    mc.net(i).setRoomProps({{"A", 3}}, &expected, [&results, i](bool ok) { results[size_t(i)] = ok; });
  }
  ASSERT_TRUE(mc.RunUntil([&] { return results[0] >= 0 && results[1] >= 0 && results[2] >= 0; }));
  EXPECT_EQ(results[0] + results[1] + results[2], 1);
  EXPECT_EQ(mc.net(2).room()->props.at("A").asInt(), 3);
  // A retry loop on top of it counts every kill exactly once.
  int done = 0;
  // Reads the current value, tries to swap it for one more, and starts again with a fresh read if
  // another client got in first. From 3, all three may try for 4; one wins, the losers read again
  // and go on to 5 and 6. The callbacks hold this function and done by reference, so both must
  // outlive the last answer, which the wait for done == 3 ensures.
  std::function<void(int)> increment = [&](int i) {
    int cur = mc.net(i).room()->props.at("A").asInt();
    net::Props expected{{"A", cur}};
    mc.net(i).setRoomProps({{"A", cur + 1}}, &expected, [&, i](bool ok) {
      if (ok) ++done;
      else increment(i);
    });
  };
  for (int i = 0; i < 3; ++i) increment(i);
  ASSERT_TRUE(mc.RunUntil([&] { return done == 3; }));
  // done counts the answers to the callers. Two more steps let the last change reach the other
  // clients before their state and logs are compared.
  mc.Step(2);
  EXPECT_EQ(mc.net(0).room()->props.at("A").asInt(), 6);
  // Both hooks were attached together before the first change, so the logs cover the same span and
  // can be compared whole.
  EXPECT_EQ(h0.log, h2.log) << "every client saw the same changes in the same order";
  // A null value removes a key; an expected null means "absent".
  net::Props absent{{"B", net::Value()}};
  ASSERT_TRUE(mc.net(0).setRoomProps({{"B", "x"}}, &absent));
  ASSERT_TRUE(mc.net(0).setRoomProps({{"A", net::Value()}}));
  ASSERT_TRUE(mc.RunUntil([&] { return !mc.net(1).room()->props.count("A") && mc.net(1).room()->props.count("B"); }));
}

TEST(RoomRules, MasterOnlyKeysAndFlagsAreRefusedFromOthers) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  bool refused = false;
  // The refusal shows twice: in the return value at once, and in the callback. Callbacks come only
  // in dispatch, so refused is checked after the wait further down.
  EXPECT_FALSE(mc.net(1).setRoomProps({{"StartTime", 5.0}}, nullptr, [&](bool ok) { refused = !ok; }));
  EXPECT_FALSE(mc.net(1).setRoomOpen(false));
  EXPECT_FALSE(mc.net(1).setRoomVisible(false));
  EXPECT_TRUE(mc.net(0).setRoomProps({{"StartTime", 12.5}}));
  EXPECT_TRUE(mc.net(0).setRoomOpen(false));
  EXPECT_TRUE(mc.net(0).setRoomVisible(false));
  ASSERT_TRUE(mc.RunUntil([&] { return !mc.net(1).room()->open && !mc.net(1).room()->visible; }));
  EXPECT_TRUE(refused);
  // 12.5 is the master's value, so the 5.0 from client 1 left no trace.
  EXPECT_EQ(mc.net(1).room()->props.at("StartTime").asDouble(), 12.5);
}

TEST(RoomRules, PlayerPropertiesAreKeptBeforeJoiningAndUserIdIsTheServicesOwn) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.ConnectAll());
  mc.net(1).setPlayerProps({{"NicknameColor", "FF0000"}});
  // A client cannot claim another identity.
  mc.net(1).setPlayerProps({{"UserId", "someone-else"}});
  // Client 1 set its properties while it had no room, so they have to travel with its join for
  // client 0 to see them.
  ASSERT_TRUE(mc.CreateRoom(0, "r"));
  ASSERT_TRUE(mc.JoinRoom(1, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).player(2) != nullptr; }));
  EXPECT_EQ(mc.net(0).player(2)->prop("NicknameColor")->asString(), "FF0000");
  EXPECT_EQ(mc.net(0).player(2)->prop("UserId")->asString(), "Guest_2");
  // Attached after the join, so the log can only hold the later Health change and not the
  // properties that came with the player.
  Hooks h0(mc.net(0));
  mc.net(1).setPlayerProps({{"Health", 80.0f}});
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("player 2 props Health=80"); }));
  EXPECT_EQ(mc.net(1).localPlayer().prop("Health")->asFloat(), 80.0f);
}

namespace {

// Stands in for an account service. The string it returns becomes the player's UserId, and nullopt
// makes the connection fail with AuthFailed. It has to be set on the hub before the clients
// connect.
struct Accounts : net::IdentityVerifier {
  std::optional<std::string> Verify(const std::string& token) override {
    if (token == "token-alice") return "alice";
    if (token == "token-bob") return "bob";
    return std::nullopt;
  }
};

}  // namespace

TEST(RoomRules, UserIdComesFromTheVerifiedAccountAndOneAccountSitsOnceInARoom) {
  MultiClient mc(4, Options());
  mc.hub().SetVerifier(std::make_shared<Accounts>());
  ASSERT_TRUE(mc.Connect(0, "token-alice"));
  ASSERT_TRUE(mc.Connect(1, "token-alice"));  // the same account on a second phone
  // An empty token is let in as a guest, although Accounts would return nullopt for it. Only a
  // token that was given and is unknown is refused.
  ASSERT_TRUE(mc.Connect(2, ""));
  Hooks h1(mc.net(1)), h3(mc.net(3));
  ASSERT_TRUE(mc.CreateRoom(0, "r"));
  EXPECT_EQ(mc.net(0).localPlayer().prop("UserId")->asString(), "alice");
  // joinRoom returns true because the request went out. The refusal comes later through the hook,
  // as the second alice would share the room with the first.
  ASSERT_TRUE(mc.net(1).joinRoom("r"));
  ASSERT_TRUE(mc.RunUntil([&] { return h1.has("join failed DuplicateUser"); }));
  ASSERT_TRUE(mc.JoinRoom(2, "r"));
  // The third client to connect is still Guest_2, so the guest number is not simply a count of
  // connections.
  EXPECT_EQ(mc.net(2).localPlayer().prop("UserId")->asString(), "Guest_2");
  // A token the accounts do not know is refused at the door.
  mc.net(3).settings().authToken = "forged";
  ASSERT_TRUE(mc.net(3).connectUsingSettings());
  ASSERT_TRUE(mc.RunUntil([&] { return h3.has("disconnected AuthFailed"); }));
  EXPECT_FALSE(mc.net(3).isConnected());
}

TEST(RoomRules, ALostPlayerStaysInactiveAndRejoinsItsSeat) {
  MultiClient mc(2, Options());
  net::RoomOptions o;
  // In seconds: long enough for the rejoin below, and short enough to run out in the second half
  // of the test.
  o.playerTtl = 5;
  ASSERT_TRUE(mc.StartRoom("r", o));
  Hooks h0(mc.net(0)), h1(mc.net(1));
  int mine = IdOf(Spawn(mc, 1));
  // AllBuffered keeps the call in the room. The client's own probe is destroyed when the
  // connection drops, so the "Note(seat) from 2" found after the rejoin can only have come from
  // that buffer.
  mc.With(1, [&] { return mc.net(1).findView(mine)->rpc("Note", net::Target::AllBuffered, net::Args("seat")); });
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 0, mine) != nullptr; }));
  ASSERT_TRUE(mc.hub().Cut(mc.net(1)));
  ASSERT_TRUE(mc.RunUntil([&] { return h1.has("disconnected ClientTimeout"); }));
  // The other side of the cut: the lost client reports a timeout, while client 0 keeps player 2 in
  // its list and only marks it inactive.
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).player(2) && mc.net(0).player(2)->inactive; }));
  EXPECT_FALSE(h0.has("left 2")) << "not gone for good yet";
  EXPECT_EQ(mc.net(1).findView(mine), nullptr) << "the lost client's objects went with the room";
  ASSERT_TRUE(mc.net(1).reconnectAndRejoin());
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).inRoom(); }));
  EXPECT_EQ(mc.net(1).localActor(), 2);
  // Being in the room does not yet mean the objects are there, so the probe gets a wait of its own
  // before it is read.
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 1, mine) != nullptr; }));
  EXPECT_TRUE(mc.net(1).findView(mine)->isMine());
  EXPECT_EQ(Probe(mc, 1, mine)->calls, std::vector<std::string>{"Note(seat) from 2"});
  ASSERT_TRUE(mc.RunUntil([&] { return !mc.net(0).player(2)->inactive; }));
  // New ids continue after the old ones.
  EXPECT_GT(IdOf(Spawn(mc, 1)), mine);

  // Lost again and never back: after the time-to-live it is gone, and so is what it owned.
  ASSERT_TRUE(mc.hub().Cut(mc.net(1)));
  // 3 s is within the time-to-live of 5 s, and the second 3 s bring it to 6 s, past the end.
  mc.RunFor(3.0f);
  EXPECT_FALSE(h0.has("left 2"));
  mc.RunFor(3.0f);
  EXPECT_TRUE(h0.has("left 2"));
  // Client 0 spawned nothing, so once player 2's objects and its buffered Note are dropped the
  // room's buffer is empty.
  EXPECT_EQ(mc.hub().server().bufferedCount(kAppKey, "r"), 0);
}

TEST(RoomRules, WithoutATimeToLiveALostPlayerLeavesAtOnce) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  Hooks h0(mc.net(0));
  ASSERT_TRUE(mc.hub().Cut(mc.net(1)));
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("left 2"); }));
  // No inactive seat was kept, so there is nothing to return to and the call returns false without
  // waiting for an answer.
  EXPECT_FALSE(mc.net(1).reconnectAndRejoin());
}

TEST(RoomRules, TheLobbyListsVisibleRoomsWithTheirListedProperties) {
  MultiClient mc(4, Options());
  ASSERT_TRUE(mc.ConnectAll());
  Hooks h0(mc.net(0));
  ASSERT_TRUE(mc.net(0).joinLobby());
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).inLobby(); }));
  net::RoomOptions listed;
  listed.maxPlayers = 2;
  listed.props = {{"scene", "City"}, {"secret", 1}};
  // Only the keys named here are shown in the lobby: "scene" appears in the entry below, "secret"
  // stays inside the room.
  listed.lobbyKeys = {"scene"};
  ASSERT_TRUE(mc.CreateRoom(1, "full soon", listed));
  net::RoomOptions hidden;
  hidden.visible = false;
  ASSERT_TRUE(mc.CreateRoom(2, "hidden", hidden));
  ASSERT_TRUE(mc.JoinRoom(3, "full soon"));
  // Two rooms exist, but the hidden one must not be listed, so the size is 1. Waiting for two
  // players as well makes sure the list already includes the join of client 3.
  ASSERT_TRUE(mc.RunUntil([&] {
    auto& l = mc.net(0).roomList();
    return l.size() == 1 && l[0].players == 2;
  }));
  // A reference into the client's own list, so it is read in full before the next step can bring a
  // new list.
  const net::RoomEntry& e = mc.net(0).roomList()[0];
  EXPECT_EQ(e.name, "full soon");
  EXPECT_EQ(e.maxPlayers, 2);
  EXPECT_TRUE(e.full());
  EXPECT_EQ(e.lobbyProps.at("scene").asString(), "City");
  EXPECT_FALSE(e.lobbyProps.count("secret"));
  EXPECT_FALSE((net::RoomEntry{"no limit", 40, 0, true, {}}).full()) << "0 is no limit";
  // The reasons a join fails.
  ASSERT_TRUE(mc.net(0).joinRoom("full soon"));
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("join failed Full"); }));
  ASSERT_TRUE(mc.net(0).joinRoom("nowhere"));
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("join failed NotFound"); }));
  // A hidden room is missing from the list but still holds its name: creating "hidden" fails, and
  // joining it by name below finds it and fails only because it is closed.
  ASSERT_TRUE(mc.net(0).createRoom("hidden"));
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("create failed NameTaken"); }));
  mc.net(2).setRoomOpen(false);
  mc.Step(2);
  ASSERT_TRUE(mc.net(0).joinRoom("hidden"));
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("join failed Closed"); }));
  // Neither room can be picked: "full soon" has both its places taken, and "hidden" is closed and
  // not visible.
  ASSERT_TRUE(mc.net(0).joinRandom());
  ASSERT_TRUE(mc.RunUntil([&] { return h0.has("random failed NoMatch"); }));
  // With the same two rooms nothing matches again, so this ends in a new room, which gets a name
  // although none was given.
  ASSERT_TRUE(mc.net(0).joinRandomOrCreate());
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(0).inRoom(); }));
  EXPECT_FALSE(mc.net(0).room()->name.empty());
}

TEST(RoomRules, AnOperationInTheWrongStateFailsAndSaysSoOnTheNextDispatch) {
  MultiClient mc(1, Options());
  Hooks h(mc.net(0));
  EXPECT_FALSE(mc.net(0).createRoom("r"));
  EXPECT_FALSE(mc.net(0).joinRandom());
  EXPECT_TRUE(h.log.empty()) << "callbacks come only in dispatch";
  // These two report failure through their return value alone: the log below holds just the two
  // room operations, in the order they were called.
  EXPECT_EQ(mc.net(0).instantiate("Probe", engine::Vec3(0.0f), engine::QuatIdentity()), nullptr);
  EXPECT_FALSE(mc.net(0).raiseEvent(1, {}));
  mc.Step();
  EXPECT_EQ(h.log, (std::vector<std::string>{"create failed NotConnected", "random failed NotConnected"}));
  mc.net(0).settings().endpoint = "inproc:no-such-hub";
  // A well-formed endpoint with no hub behind it fails at once, yet the hook hears of it only
  // after the next step.
  EXPECT_FALSE(mc.net(0).connectUsingSettings());
  mc.Step();
  EXPECT_TRUE(h.has("disconnected ExceptionOnConnect"));
  mc.net(0).settings().endpoint = "tcp:nowhere";
  EXPECT_FALSE(mc.net(0).connectUsingSettings());
}

TEST(RoomRules, DisconnectClearsTheStateAtOnceAndTellsOnTheNextDispatch) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  Hooks h0(mc.net(0)), h1(mc.net(1));
  int id = IdOf(Spawn(mc, 0));
  // The checks up to the empty log run before any step, so they show what disconnect itself does.
  // The hook call and the news to client 1 need dispatch.
  mc.net(0).disconnect();
  EXPECT_FALSE(mc.net(0).isConnected());
  EXPECT_FALSE(mc.net(0).inRoom());
  EXPECT_FALSE(mc.net(0).inLobby());
  EXPECT_EQ(mc.net(0).findView(id), nullptr);
  EXPECT_TRUE(h0.log.empty());
  mc.Step();
  EXPECT_TRUE(h0.has("disconnected ClientLogic"));
  ASSERT_TRUE(mc.RunUntil([&] { return h1.has("left 1"); }));
  EXPECT_TRUE(mc.net(1).isMaster());
}

TEST(RoomRules, OfflineModeIsOneLocalRoomWithOnlineTiming) {
  MultiClient mc(1, Options());
  Hooks h(mc.net(0));
  EXPECT_TRUE(mc.net(0).setOffline(true));
  EXPECT_TRUE(mc.net(0).isConnected());
  EXPECT_FALSE(mc.net(0).joinLobby());
  net::RoomOptions o;
  o.maxPlayers = 10;
  // The call succeeds but the room is entered only on the next step, as it would be online. That
  // one step then delivers connected, created and joined in this order.
  ASSERT_TRUE(mc.net(0).createRoom("City", o));
  EXPECT_FALSE(mc.net(0).inRoom());
  mc.Step();
  EXPECT_EQ(h.log, (std::vector<std::string>{"connected", "created", "joined"}));
  EXPECT_EQ(mc.net(0).localActor(), 1);
  EXPECT_TRUE(mc.net(0).isMaster());
  EXPECT_EQ(mc.net(0).room()->name, "City");
  std::vector<int> events;
  // Packs code and sender into one number, so event 3 from actor 1 is recorded as 31.
  net::EventHook hook = [&](uint8_t code, const net::Value&, int sender) { events.push_back(code * 10 + sender); };
  // The client is handed a pointer to a local variable, so the hook is removed again below, before
  // it goes out of scope.
  mc.net(0).addEventHook(&hook);
  engine::GameObject* go = Spawn(mc, 0);
  ASSERT_NE(go, nullptr);
  // A call to All runs on the sender without a step in between, whereas the event raised below
  // waits for the next step.
  mc.With(0, [&] { return mc.net(0).findView(IdOf(go))->rpc("Note", net::Target::All, net::Args("x")); });
  EXPECT_EQ(Probe(mc, 0, IdOf(go))->calls.size(), 1u);
  mc.net(0).raiseEvent(3, {});
  EXPECT_TRUE(events.empty());
  mc.Step();
  EXPECT_EQ(events, std::vector<int>{31});
  mc.net(0).removeEventHook(&hook);
  EXPECT_TRUE(mc.net(0).destroyAllInRoom());
  mc.net(0).disconnect();
  EXPECT_FALSE(mc.net(0).offline());
}

TEST(RoomRules, TheHubIsDeterministicWithLatencyAndLoss) {
  // Plays one session with a fixed seed and returns the stream value the remote copy holds after
  // each of 240 frames, with the frame in which the call arrived. Two runs with the same settings
  // must agree in both.
  auto run = [](double latency, double loss) {
    auto o = Options();
    o.hub.latency = latency;
    o.hub.loss = loss;
    o.hub.seed = 7;
    MultiClient mc(2, o);
    EXPECT_TRUE(mc.StartRoom("r"));
    int id = IdOf(Spawn(mc, 0));
    EXPECT_TRUE(mc.RunUntil([&] { return Probe(mc, 1, id) != nullptr; }));
    std::vector<int> values;
    NetProbe* owner = Probe(mc, 0, id);
    NetProbe* remote = Probe(mc, 1, id);
    // The call is sent before frame 1, so arrivedAt is the plain frame number. It stays -1 if the
    // call never arrives, which fails the lower bound below.
    int sentAt = 0, arrivedAt = -1;
    mc.With(0, [&] { return owner->view()->rpc("Note", net::Target::Others, net::Args("t")); });
    for (int f = 1; f <= 240; ++f) {
      owner->writeValue = f;
      mc.Step();
      if (arrivedAt < 0 && !remote->calls.empty()) arrivedAt = f - sentAt;
      // A frame without a new update repeats the old value, so comparing the lists also compares
      // which updates were missed and when.
      values.push_back(remote->streamValue);
    }
    return std::make_pair(values, arrivedAt);
  };
  auto a = run(0.1, 0.3), b = run(0.1, 0.3);
  EXPECT_EQ(a, b);
  // 0.1 s each way: the call needs about 12 frames at 60 a second, never fewer.
  EXPECT_GE(a.second, 12);
  // Two frames of slack over 0.1 * 60 = 12. Even with a loss of 0.3 the call has to keep to this.
  EXPECT_LE(a.second, 14);
  auto fast = run(0, 0);
  EXPECT_LE(fast.second, 2);
}

TEST(RoomRules, TheSharedClockAndPing) {
  auto o = Options();
  o.hub.latency = 0.05;
  MultiClient mc(2, o);
  ASSERT_TRUE(mc.StartRoom("r"));
  mc.RunFor(3.0f);
  // Compared for equality and not within the latency: the shared clock must not lag behind the hub
  // by the 0.05 s a message takes.
  EXPECT_DOUBLE_EQ(mc.net(0).serverTime(), mc.hub().now());
  EXPECT_DOUBLE_EQ(mc.net(1).serverTime(), mc.net(0).serverTime());
  // 0.05 s each way makes a round trip of 100 ms, and 20 ms are allowed for the frame steps.
  EXPECT_NEAR(mc.net(0).pingMs(), 100, 20);
}
