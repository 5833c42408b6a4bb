// A late joiner after a hand-over ends in the state the others reached: the
// buffered owner-only calls of the first owner, and the calls of the others,
// count as they did when the room took them; so do the master-only calls of a
// master that has left.
#include "NetFixture.h"
#include "UdpPlayers.h"
#include "support/RoomServerProcess.h"

using namespace nettest;
using net::Args;
using net::Target;
using testsupport::MultiClient;

namespace {

// The calls each phone makes, in order: the first owner's, a bystander's, the hand-over, the new owner's.
template <class Call>
void CallsAroundAHandOver(Call&& call) {
  call(0, "OwnerOnly", Args(1));
  call(1, "NotOwner", Args());
  call(0, "", Args());  // the hand-over to actor 2
  call(1, "OwnerOnly", Args(2));
}

const std::vector<std::string> kEveryone = {"OwnerOnly(1) from 1", "NotOwner from 2", "OwnerOnly(2) from 2"};

}  // namespace

TEST(HandOverReplay, ALateJoinerOnTheHubEndsInTheSameState) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 1, id) != nullptr; }));
  CallsAroundAHandOver([&](int who, const char* method, std::vector<net::Value> args) {
    net::NetView* v = mc.net(who).findView(id);
    if (!*method) {
      ASSERT_TRUE(mc.With(who, [&] { return mc.net(who).transferOwnership(*v, 2); }));
      ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id)->isMine(); }));
      return;
    }
    mc.With(who, [&] { v->rpc(method, Target::AllBuffered, std::move(args)); });
    mc.Step(2);
  });
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 0, id)->calls.size() == 3 && Probe(mc, 1, id)->calls.size() == 3; }));
  EXPECT_EQ(Probe(mc, 0, id)->calls, kEveryone);
  EXPECT_EQ(Probe(mc, 1, id)->calls, kEveryone);

  int c = mc.AddClient();
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, id) != nullptr && Probe(mc, c, id)->calls.size() >= 3; }));
  EXPECT_EQ(Probe(mc, c, id)->calls, kEveryone);
  EXPECT_EQ(mc.net(c).findView(id)->owner(), 2);
}

TEST(HandOverReplay, ALateJoinerOverUdpEndsInTheSameState) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(b, 0);
  ASSERT_TRUE(u.Seat(a, b, "r"));
  int id = u.Spawn(a, b);
  ASSERT_NE(id, 0);
  CallsAroundAHandOver([&](int who, const char* method, std::vector<net::Value> args) {
    net::NetView* v = u.net(who).findView(id);
    engine::CurrentClientScope scope(u.runtime.client(size_t(who)));
    if (!*method) {
      ASSERT_TRUE(u.net(who).transferOwnership(*v, 2));
      ASSERT_TRUE(u.Until([&] { return u.net(b).findView(id)->isMine(); }));
      return;
    }
    v->rpc(method, Target::AllBuffered, std::move(args));
    u.Until([] { return false; }, 0.05);
  });
  ASSERT_TRUE(u.Until([&] { return u.probe(a, id)->calls.size() == 3 && u.probe(b, id)->calls.size() == 3; }));
  EXPECT_EQ(u.probe(a, id)->calls, kEveryone);

  int c = u.Connected();
  ASSERT_GE(c, 0);
  ASSERT_TRUE(u.net(c).joinRoom("r"));
  ASSERT_TRUE(u.Until([&] { return u.probe(c, id) != nullptr && u.probe(c, id)->calls.size() >= 3; }));
  EXPECT_EQ(u.probe(c, id)->calls, kEveryone);
  for (int i : {a, b, c}) u.net(i).disconnect();
}

// A replayed master-only call counts by who was master when the room took it: the
// first master's stays good after it leaves, and one sent before its sender became
// master stays refused.
namespace {

const std::vector<std::string> kMasterCalls = {"MasterOnly from 1"};
std::string RefusedFromTheSecond(int id) {
  return "call 'MasterOnly' on view " + std::to_string(id) + " from actor 2 dropped: only the master client may send it";
}

}  // namespace

TEST(HandOverReplay, ALateJoinerAfterTheMasterLeftTakesItsCallsOnTheHub) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 1));  // actor 2's, so it stays when the master leaves
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 0, id) != nullptr; }));
  for (int who : {0, 1}) mc.With(who, [&] { mc.net(who).findView(id)->rpc("MasterOnly", Target::AllBuffered, {}); });
  mc.Step(3);
  ASSERT_TRUE(mc.With(0, [&] { return mc.net(0).leaveRoom(); }));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).isMaster(); }));

  int c = mc.AddClient();
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, id) != nullptr; }));
  mc.Step(3);
  EXPECT_EQ(Probe(mc, c, id)->calls, kMasterCalls);
  EXPECT_TRUE(LogHas(mc.client(c), RefusedFromTheSecond(id)));
}

TEST(HandOverReplay, ALateJoinerAfterTheMasterLeftTakesItsCallsOverUdp) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(b, 0);
  ASSERT_TRUE(u.Seat(a, b, "r"));
  int id = u.Spawn(b, a);
  ASSERT_NE(id, 0);
  for (int who : {a, b}) {
    engine::CurrentClientScope scope(u.runtime.client(size_t(who)));
    u.net(who).findView(id)->rpc("MasterOnly", Target::AllBuffered, {});
  }
  ASSERT_TRUE(u.Until([&] { return u.probe(b, id)->calls.size() == 1; }));
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    ASSERT_TRUE(u.net(a).leaveRoom());
  }
  ASSERT_TRUE(u.Until([&] { return u.net(b).isMaster(); }));

  int c = u.Connected();
  ASSERT_GE(c, 0);
  ASSERT_TRUE(u.net(c).joinRoom("r"));
  ASSERT_TRUE(u.Until([&] { return u.probe(c, id) != nullptr; }));
  u.Until([] { return false; }, 0.1);
  EXPECT_EQ(u.probe(c, id)->calls, kMasterCalls);
  EXPECT_TRUE(LogHas(u.runtime.client(size_t(c)), RefusedFromTheSecond(id)));
  for (int i : {a, b, c}) u.net(i).disconnect();
}
