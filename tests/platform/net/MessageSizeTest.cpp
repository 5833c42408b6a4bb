// One limit for one message from a client, on the hub and over UDP: what is
// over it is refused at send with a logged error, and the connection goes on.
#include "NetFixture.h"
#include "UdpPlayers.h"
#include "platform/net/MessageLimits.h"
#include "support/RoomServerProcess.h"

using namespace nettest;
using net::Args;
using net::Target;

namespace {

// One byte per character, so sizes can be added up by hand. The cases expect three texts of 20000
// (60000 bytes) to pass and four (80000 bytes) to be refused, which leaves the message's own
// overhead well clear of the limit on both sides.
std::string Text(size_t n) { return std::string(n, 'x'); }

struct SizeCase {
  const char* name;
  // Makes the attempt and hands back the result of the client's own call. It has to run with the
  // sending phone as the current client, which RunCases sees to.
  std::function<bool(net::Client&, net::NetView&)> send;
  bool sent;
  // Compared only when the case is sent; the refused cases leave it empty.
  std::string seenByOther;  // a call the other phone records, when sent
};

std::vector<SizeCase> Cases() {
  const std::string refused = "";
  return {
      {"a call just under the limit",
       [](net::Client&, net::NetView& v) { return v.rpc("Colors", Target::Others, Args(Text(20000), Text(20000), Text(20000))); },
       true, "Colors(" + Text(20000) + "," + Text(20000) + "," + Text(20000) + ")"},
      {"a call over the limit",
       [](net::Client&, net::NetView& v) {
         // No single argument is over the limit here, only the four together.
         return v.rpc("Colors", Target::All, Args(Text(20000), Text(20000), Text(20000), Text(20000)));
       },
       false, ""},
      {"a call to oneself over the limit",
       [](net::Client& c, net::NetView& v) {
         // A call to oneself runs on the spot, yet it is held to the same limit: 90000 bytes of
         // text are refused.
         return v.rpcTo("Colors", c.localActor(), Args(Text(30000), Text(30000), Text(30000)));
       },
       false, ""},
      {"an event over the limit",
       [](net::Client& c, net::NetView&) {
         // The limit counts the whole encoded value, so three texts inside one array add up to
         // 90000 bytes.
         return c.raiseEvent(3, net::Value(net::Array{net::Value(Text(30000)), net::Value(Text(30000)), net::Value(Text(30000))}));
       },
       false, ""},
      {"room properties over the limit",
       [](net::Client& c, net::NetView&) {
         // The three properties go out as one message, so their sizes add up although each would
         // fit by itself.
         return c.setRoomProps({{"a", Text(30000)}, {"b", Text(30000)}, {"c", Text(30000)}});
       },
       false, ""},
  };
}

// Runs every case from phone a to phone b; `until` steps the phones.
void RunCases(net::Client& a, engine::Client& phoneA, net::Client& b, NetProbe* onA, NetProbe* onB,
              const std::function<bool(const std::function<bool()>&)>& until) {
  // Numbers the notes, so the wait below cannot be satisfied by the note of an earlier case.
  int n = 0;
  for (auto& c : Cases()) {
    // Marks where this case's calls begin in the other phone's record, which runs on through all
    // the cases.
    size_t before = onB->calls.size();
    bool sent = false;
    {
      // The scope closes before the phones are stepped, so phone a is the current client only for
      // its own send.
      engine::CurrentClientScope scope(phoneA);
      sent = c.send(a, *onA->view());
    }
    EXPECT_EQ(sent, c.sent) << c.name;
    if (!c.sent)
      EXPECT_TRUE(phoneA.log().Contains("over the limit of " + std::to_string(net::kMaxClientMessageBytes) + " bytes"))
          << c.name;
    // The connection goes on: a small call behind it arrives.
    std::string note = "after " + std::to_string(++n);
    {
      engine::CurrentClientScope scope(phoneA);
      // A failed ASSERT leaves only this helper; the calling test goes on after it.
      ASSERT_TRUE(onA->view()->rpc("Note", Target::Others, Args(note))) << c.name;
    }
    std::string expected = "Note(" + note + ") from " + std::to_string(a.localActor());
    // The note is sent after the large message on the same ordered lane. Once it has arrived, a
    // large message that was let through must have arrived before it, so the count below is final.
    ASSERT_TRUE(until([&] { return !onB->calls.empty() && onB->calls.back() == expected; })) << c.name;
    EXPECT_TRUE(a.inRoom() && b.inRoom()) << c.name;
    size_t got = onB->calls.size() - before;
    // Two calls are the large one and the note; one is the note alone, so nothing of a refused
    // message reached the other phone.
    EXPECT_EQ(got, c.sent ? 2u : 1u) << c.name;
    // The check on the count comes first because calls[before] is the large call only if both
    // arrived.
    if (c.sent && got == 2) EXPECT_EQ(onB->calls[before], c.seenByOther) << c.name;
  }
}

}  // namespace

TEST(MessageSize, OnTheHubAnOversizeMessageIsRefusedAtSendAndTheConnectionGoesOn) {
  testsupport::MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id) != nullptr; }));
  // RunCases uses both probes without a null check, so the wait above for client 1's copy has to
  // come first.
  RunCases(mc.net(0), mc.client(0), mc.net(1), Probe(mc, 0, id), Probe(mc, 1, id),
           [&](const std::function<bool()>& done) { return mc.RunUntil(done, 120); });
}

TEST(MessageSize, OverUdpAnOversizeMessageIsRefusedAtSendAndTheConnectionGoesOn) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPlayers u(port);
  int a = u.Connected(), b = u.Connected();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(u.net(a).createRoom("sizes"));
  ASSERT_TRUE(u.Until([&] { return u.net(a).inRoom(); }));
  ASSERT_TRUE(u.net(b).joinRoom("sizes"));
  // Both ends have to settle: b can be in the room before a has been told of it.
  ASSERT_TRUE(u.Until([&] { return u.net(b).inRoom() && u.net(a).room()->players.size() == 2; }));
  engine::GameObject* go = nullptr;
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    // Unlike the hub's Spawn helper, nothing here picks the current client, so the scope around
    // this call has to.
    go = u.net(a).instantiate("Probe", engine::Vec3(0.0f), engine::QuatIdentity());
  }
  ASSERT_NE(go, nullptr);
  int id = IdOf(go);
  ASSERT_TRUE(u.Until([&] { return u.probe(b, id) != nullptr; }));
  RunCases(u.net(a), u.runtime.client(size_t(a)), u.net(b), u.probe(a, id), u.probe(b, id),
           [&](const std::function<bool()>& done) { return u.Until(done); });
  // The process is asked at the end, after the oversize attempts and the notes behind them.
  EXPECT_TRUE(server.Alive());
}
