/*
 * Runs the room logic in memory, with no network. A test's message is encoded and handed to the
 * server at the rig's own time; what the server sends back is decoded and kept per peer for the
 * test to look up. Time moves only when a test changes now, and time-outs need a Tick as well.
 */
#pragma once
// A room logic driven message by message, with what it sends kept per peer.
#include <map>
#include <set>

#include "platform/net/RoomServer.h"

namespace nettest {

struct FakeHost : net::ServerHost {
  std::map<net::PeerId, std::vector<net::proto::Message>> got;
  std::set<net::PeerId> closed;
  void Send(net::PeerId peer, const net::Bytes& bytes, bool) override {
    net::proto::Message m;
    // Bytes that do not decode are left out, so to a test they look like a message that never
    // came.
    if (net::proto::Decode(bytes, m)) got[peer].push_back(std::move(m));
  }
  void Close(net::PeerId peer) override { closed.insert(peer); }
};

struct ServerRig {
  // Declared before the server, which calls into it, so that it is destroyed after it.
  FakeHost host;
  std::unique_ptr<net::RoomServer> server;
  double now = 0;
  explicit ServerRig(net::ServerOptions o = {}) {
    o.seed = 3;
    server = std::make_unique<net::RoomServer>(host, o);
  }
  void Send(net::PeerId peer, const net::proto::Message& m) { server->OnMessage(peer, net::proto::Encode(m), now); }
  void Hello(net::PeerId peer) {
    server->OnConnect(peer, now);
    Send(peer, net::proto::Hello{net::proto::kProtocolVersion, "citygame", "1.0", "p" + std::to_string(peer), ""});
  }
  template <class T>
  std::vector<T> Got(net::PeerId peer) const {
    std::vector<T> out;
    auto it = host.got.find(peer);
    if (it != host.got.end())
      for (auto& m : it->second)
        if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
  }
  size_t Count(net::PeerId peer) const {
    auto it = host.got.find(peer);
    return it == host.got.end() ? 0 : it->second.size();
  }
};

}  // namespace nettest
