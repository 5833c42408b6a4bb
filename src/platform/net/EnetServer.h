#pragma once
// The roomserver's UDP side: ENet peers in, the shared room logic behind them.
#include <atomic>
#include <memory>
#include <string>

#include "platform/net/RoomServer.h"

namespace net {

struct EnetServerOptions {
  std::string bind = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  size_t maxPeers = 1024;
  uint32_t peerTimeoutMs = 0;  // 0: ENet's defaults
  size_t maxPerAddress = 32;   // connections from one address at once; 0: no limit
  ServerOptions room;
};

class EnetServer final : public ServerHost {
 public:
  EnetServer();
  ~EnetServer() override;
  bool Start(const EnetServerOptions& options, std::string& error, engine::Log* log = nullptr);
  uint16_t port() const { return port_; }
  // Serves what arrives within the wait, then runs the room logic's tick.
  void RunOnce(uint32_t waitMs);
  void Run(const std::atomic<bool>& stop);
  RoomServer& server() { return *server_; }

  void Send(PeerId peer, const Bytes& bytes, bool reliable) override;
  void Close(PeerId peer) override;

 private:
  struct Impl;
  void SendPending();
  template <class Out>
  void SendBatch(PeerId id, Out& o, bool reliable);
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<RoomServer> server_;
  uint16_t port_ = 0;
};

}  // namespace net
