#pragma once
// Phones of one runtime playing against a roomserver process over UDP, stepped
// on the wall clock: connect, make or join a room and load its scene.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Client.h"
#include "platform/engine/Content.h"
#include "platform/net/Client.h"
#include "support/RealTimeUntil.h"

namespace testsupport {

struct UdpPhones {
  std::shared_ptr<const engine::Content> content;
  engine::Runtime runtime;
  std::string endpoint;
  UdpPhones(std::shared_ptr<const engine::Content> c, int port)
      : content(c), runtime(c), endpoint("udp:127.0.0.1:" + std::to_string(port)) {}
  int Add() {
    int i = int(runtime.clientCount());
    engine::ClientOptions o;
    o.name = "u" + std::to_string(i);
    o.seed = uint64_t(i + 1);
    o.content = content;
    runtime.AddClient(o);
    net(i).settings().endpoint = endpoint;
    net(i).settings().nickname = "U" + std::to_string(i);
    return i;
  }
  net::Client& net(int i) { return net::Client::For(runtime.client(size_t(i))); }
  engine::Scene& scene(int i) { return runtime.client(size_t(i)).scene(); }
  // Real time passes here: frames of 1/60 s, at most `seconds` of wall clock.
  bool Until(const std::function<bool()>& done, double seconds = 5) { return RealTimeUntil(runtime, done, seconds); }
  // Phone i connected, in room `room` (made or joined) with `sceneName` loading; false when not in time.
  bool EnterRoom(int i, bool create, const std::string& room, const std::string& sceneName) {
    if (!net(i).connectUsingSettings() || !Until([&] { return net(i).isConnected(); })) return false;
    // The scene is on its way before the room answers, so what the room holds waits for it.
    return (create ? net(i).createRoom(room) : net(i).joinRoom(room)) && net(i).loadLevel(sceneName) &&
           Until([&] { return net(i).inRoom(); });
  }
};

}  // namespace testsupport
