#pragma once
// Game clients over UDP against a roomserver process, stepped on the wall clock.
#include <chrono>
#include <functional>
#include <thread>

#include "NetFixture.h"
#include "support/RealTimeUntil.h"

namespace nettest {

struct UdpPlayers {
  engine::Runtime runtime{TestContent()};
  std::string endpoint;
  explicit UdpPlayers(int port) : endpoint("udp:127.0.0.1:" + std::to_string(port)) {}
  int Add() {
    int i = int(runtime.clientCount());
    engine::ClientOptions o;
    o.name = "u" + std::to_string(i);
    engine::Client& c = runtime.AddClient(o);
    net::Client& n = net::Client::For(c);
    n.settings().endpoint = endpoint;
    n.settings().nickname = "U" + std::to_string(i);
    return i;
  }
  // A new player, connected; -1 when it could not connect in time.
  int Connected() {
    int i = Add();
    if (!net(i).connectUsingSettings() || !Until([&] { return net(i).isConnected(); })) return -1;
    return i;
  }
  // Player `a` creates room `name` and `b` joins it; false when that did not happen in time.
  bool Seat(int a, int b, const std::string& name) {
    if (!net(a).createRoom(name) || !Until([&] { return net(a).inRoom(); })) return false;
    return net(b).joinRoom(name) && Until([&] { return net(b).inRoom(); });
  }
  // A probe of player i, once player `seenBy` has it too; its view id, 0 when that did not happen.
  int Spawn(int i, int seenBy) {
    engine::GameObject* go = nullptr;
    {
      engine::CurrentClientScope scope(runtime.client(size_t(i)));
      go = net(i).instantiate("Probe", engine::Vec3(0.0f), engine::QuatIdentity());
    }
    int id = go ? go->GetComponent<net::NetView>()->id() : 0;
    return id && Until([&] { return probe(seenBy, id) != nullptr; }) ? id : 0;
  }
  net::Client& net(int i) { return net::Client::For(runtime.client(size_t(i))); }
  // Real time passes here: frames of 1/60 s with a short sleep, at most `seconds` of wall clock.
  bool Until(const std::function<bool()>& done, double seconds = 3) {
    return testsupport::RealTimeUntil(runtime, done, seconds);
  }
  NetProbe* probe(int i, int id) {
    net::NetView* v = net(i).findView(id);
    return v ? v->GetComponent<NetProbe>() : nullptr;
  }
};


}  // namespace nettest
