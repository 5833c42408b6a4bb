#pragma once
// The in-process transport: several clients of one process meet in rooms of one
// room logic. Everything is delivered at step boundaries, in a fixed order, with
// optional latency and loss, so a test plays the same way every time. As over
// UDP, reliable messages and unreliable ones (streams) travel in two lanes,
// each in order, and a lag on the reliable lane lets streams overtake it.
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Event.h"
#include "platform/net/RoomServer.h"

namespace engine {
class Runtime;
}

namespace net {

class Client;
class Link;

struct HubOptions {
  double latency = 0;  // seconds each way
  double loss = 0;     // chance that an unreliable message is lost
  double reliableLag = 0;  // extra seconds on the reliable lane, each way
  uint64_t seed = 1;
  ServerOptions server;
};

class Hub {
 public:
  explicit Hub(std::string name = "main", HubOptions options = {});
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  static Hub* Find(std::string_view name);
  const std::string& name() const;

  // Moves the hub's clock on, lets the room logic take what is due and puts
  // its answers in the clients' inboxes (read by their next dispatch).
  void Advance(double dt);
  // Advances after every frame of the runtime, by the frame's time.
  [[nodiscard]] engine::Subscription AttachTo(engine::Runtime& runtime);
  double now() const;

  void SetLatency(double seconds);
  void SetLoss(double chance);
  void SetReliableLag(double seconds);
  // The client's link goes silent as if its network vanished: no goodbye either way;
  // the client sees a time-out, the room logic a lost connection.
  bool Cut(const Client& client);
  size_t linkCount() const;

  RoomServer& server();
  void SetVerifier(std::shared_ptr<IdentityVerifier> v);
  engine::Log& log();

  struct Core;
  // For OpenLink.
  static std::unique_ptr<Link> Connect(std::string_view name, std::string& error);

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace net
