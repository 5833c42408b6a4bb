#pragma once
// Game clients over UDP against a roomserver process, stepped on the wall clock.
#include <chrono>
#include <functional>
#include <thread>

#include "NetFixture.h"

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
  net::Client& net(int i) { return net::Client::For(runtime.client(size_t(i))); }
  // Real time passes here: frames of 1/60 s with a short sleep, at most `seconds` of wall clock.
  bool Until(const std::function<bool()>& done, double seconds = 3) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      runtime.Step(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  NetProbe* probe(int i, int id) {
    net::NetView* v = net(i).findView(id);
    return v ? v->GetComponent<NetProbe>() : nullptr;
  }
};


}  // namespace nettest
