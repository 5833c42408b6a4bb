#pragma once
// Several phones in one process on one in-process hub, stepped in lockstep:
// each has its own scene and its own net client. Every multiplayer test
// builds on this.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Client.h"
#include "platform/net/Client.h"
#include "platform/net/Hub.h"

namespace testsupport {

struct MultiClientOptions {
  // Shared by every client; null gives an empty content.
  std::shared_ptr<const engine::Content> content;
  net::HubOptions hub;
  float dt = 1.0f / 60.0f;
  // Empty: a name of its own, so tests never meet each other's hubs.
  std::string hubName;
  std::string appId = "citygame";
  std::string gameVersion = "1.0";
};

class MultiClient {
 public:
  explicit MultiClient(int clients = 2, MultiClientOptions options = {});
  ~MultiClient();
  MultiClient(const MultiClient&) = delete;
  MultiClient& operator=(const MultiClient&) = delete;

  int size() const { return int(runtime_->clientCount()); }
  // One more phone (a late joiner), not connected yet. Returns its index.
  int AddClient();

  engine::Runtime& runtime() { return *runtime_; }
  net::Hub& hub() { return *hub_; }
  engine::Client& client(int i) { return runtime_->client(size_t(i)); }
  engine::Scene& scene(int i) { return client(i).scene(); }
  net::Client& net(int i) { return net::Client::For(client(i)); }
  std::string endpoint() const { return "inproc:" + hub_->name(); }
  float dt() const { return options_.dt; }

  // Every client one frame, then the hub delivers.
  void Step(int frames = 1);
  // Steps until done() holds (checked before each frame); false after maxFrames.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 600);
  void RunFor(float seconds);

  // Runs f with client i current, as game code of that phone would.
  template <class F>
  decltype(auto) With(int i, F&& f) {
    engine::CurrentClientScope scope(client(i));
    return f();
  }

  // The usual ways into a room; each waits (bounded) and reports success.
  bool Connect(int i, const std::string& authToken = "");
  bool ConnectAll();
  bool CreateRoom(int i, const std::string& name, const net::RoomOptions& options = {});
  bool JoinRoom(int i, const std::string& name);
  // Connects everyone; client 0 creates the room and the others join in order.
  bool StartRoom(const std::string& name, const net::RoomOptions& options = {});

 private:
  void Prepare(engine::Client& c, int index);
  MultiClientOptions options_;
  std::unique_ptr<engine::Runtime> runtime_;
  std::unique_ptr<net::Hub> hub_;
  engine::Subscription hubHook_;
};

}  // namespace testsupport
