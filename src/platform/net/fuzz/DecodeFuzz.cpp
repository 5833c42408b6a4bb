// libFuzzer target: the message decoder, and the room logic behind it.
// A decoded message must encode back to a message that decodes the same way;
// nothing may crash the room logic, which keeps two seated players between inputs.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/engine/Log.h"
#include "platform/net/Protocol.h"
#include "platform/net/RoomServer.h"

namespace {

struct NullHost : net::ServerHost {
  void Send(net::PeerId, const net::Bytes&, bool) override {}
  void Close(net::PeerId) override {}
};

struct Rig {
  NullHost host;
  std::unique_ptr<net::RoomServer> server;
  double now = 0;
  int inputs = 0;
  void Reset() {
    net::ServerOptions o;
    o.seed = 1;
    server = std::make_unique<net::RoomServer>(host, o);
    for (net::PeerId p : {1u, 2u}) {
      server->OnConnect(p, now);
      server->OnMessage(p, net::proto::Encode(net::proto::Hello{net::proto::kProtocolVersion, "citygame", "1.0", "p", ""}), now);
    }
    server->OnMessage(1, net::proto::Encode(net::proto::CreateRoom{"r", {}, {}}), now);
    server->OnMessage(2, net::proto::Encode(net::proto::JoinRoom{"r", {}}), now);
    server->OnMessage(1, net::proto::Encode(net::proto::Instantiate{"P", net::Vec3(0.0f), net::Quat(1, 0, 0, 0), 0, {}, {1000001}}), now);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig = [] {
    engine::LogSink::SetEcho(false);
    Rig r;
    r.Reset();
    return r;
  }();
  std::span<const uint8_t> bytes(data, size);
  net::proto::Message m;
  if (net::proto::Decode(bytes, m)) {
    net::Bytes again;
    if (!net::proto::Encode(m, again)) std::abort();
    net::proto::Message m2;
    if (!net::proto::Decode(again, m2)) std::abort();
    net::Bytes third;
    if (!net::proto::Encode(m2, third) || third != again) std::abort();
  }
  // The whole input goes in, so real messages in the corpus arrive as they are;
  // its length picks the sender: the master or the other player.
  if (size > 0) {
    rig.now += 0.01;
    rig.server->OnMessage((size & 1) ? 1 : 2, bytes, rig.now);
    rig.server->Tick(rig.now);
  }
  if (++rig.inputs % 5000 == 0) rig.Reset();
  return 0;
}
