// The real thing: a roomserver process on a free loopback port and game
// clients over UDP. Wall-clock waits are bounded and short.
#include "NetFixture.h"
#include "UdpPlayers.h"
#include "platform/net/EnetLink.h"
#include "support/RoomServerProcess.h"

using namespace nettest;
using net::Args;
using net::Target;

TEST(RoomServerProcess, ClientsMeetOverUdpAndALateJoinerGetsTheBuffer) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH, {"--peer-timeout-ms", "800"});
  ASSERT_GT(port, 0) << "roomserver did not report its port";
  UdpPlayers u(port);
  int a = u.Add(), b = u.Add();
  ASSERT_TRUE(u.net(a).connectUsingSettings());
  ASSERT_TRUE(u.net(b).connectUsingSettings());
  ASSERT_TRUE(u.Until([&] { return u.net(a).isConnected() && u.net(b).isConnected(); }));
  ASSERT_TRUE(u.net(a).createRoom("udp room"));
  ASSERT_TRUE(u.Until([&] { return u.net(a).inRoom(); }));
  ASSERT_TRUE(u.net(b).joinRoom("udp room"));
  ASSERT_TRUE(u.Until([&] { return u.net(b).inRoom() && u.net(a).room()->players.size() == 2; }));

  // Properties both ways.
  u.net(a).setRoomProps({{"scene", "City"}});
  u.net(b).setPlayerProps({{"NicknameColor", "00FF00"}});
  ASSERT_TRUE(u.Until([&] {
    auto* pb = u.net(a).player(2);
    return u.net(b).room()->props.count("scene") && pb && pb->prop("NicknameColor");
  }));

  // An object, a buffered call and a stream.
  engine::GameObject* go = nullptr;
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    go = u.net(a).instantiate("Probe", engine::Vec3(1, 0, 1), engine::QuatIdentity());
  }
  ASSERT_NE(go, nullptr);
  int id = IdOf(go);
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    go->GetComponent<net::NetView>()->rpc("Note", Target::AllBuffered, Args("over udp"));
  }
  go->GetComponent<NetProbe>()->writeValue = 9;
  ASSERT_TRUE(u.Until([&] { return u.probe(b, id) && u.probe(b, id)->streamValue == 9; }));
  EXPECT_EQ(u.probe(b, id)->calls, std::vector<std::string>{"Note(over udp) from 1"});
  EXPECT_GT(u.net(b).serverTime(), 0.0);

  // A third player comes late and gets the buffer.
  int c = u.Add();
  ASSERT_TRUE(u.net(c).connectUsingSettings());
  ASSERT_TRUE(u.Until([&] { return u.net(c).isConnected(); }));
  ASSERT_TRUE(u.net(c).joinRoom("udp room"));
  ASSERT_TRUE(u.Until([&] { return u.probe(c, id) != nullptr; }));
  EXPECT_EQ(u.probe(c, id)->calls, std::vector<std::string>{"Note(over udp) from 1"});
  EXPECT_EQ(u.net(c).room()->props.at("scene").asString(), "City");

  // A phone that drops off the network without a goodbye, and one that talks nonsense.
  std::string err;
  auto ghost = net::EnetLink::Open("127.0.0.1", uint16_t(port), err);
  ASSERT_TRUE(ghost) << err;
  std::vector<net::LinkEvent> events;
  bool connected = false;
  ASSERT_TRUE(u.Until([&] {
    ghost->Poll(events);
    for (auto& e : events) connected = connected || e.kind == net::LinkEvent::Kind::Connected;
    return connected;
  }));
  ghost->Send(net::proto::Encode(net::proto::Hello{net::proto::kProtocolVersion, "citygame", "1.0", "ghost", ""}), true);
  ghost->Send(net::proto::Encode(net::proto::JoinRoom{"udp room", {}}), true);
  ghost->Send(net::Bytes{0xEE, 0x01, 0x02}, true);
  ghost->Flush();
  ASSERT_TRUE(u.Until([&] {
    ghost->Poll(events);
    return u.net(a).room()->players.size() == 4;
  }));
  ghost->Vanish();
  // The others go on being served at once...
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(b)));
    u.net(b).findView(id)->rpc("Note", Target::Others, Args("still here"));
  }
  ASSERT_TRUE(u.Until([&] { return u.probe(c, id)->calls.size() == 2; }));
  // ...and the silent one is let go after its time-out.
  ASSERT_TRUE(u.Until([&] { return u.net(a).room()->players.size() == 3; }, 4));
  EXPECT_TRUE(server.Alive());
  for (int i : {a, b, c}) u.net(i).disconnect();
  u.Until([] { return false; }, 0.1);
}
