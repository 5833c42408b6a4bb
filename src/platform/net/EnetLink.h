#pragma once
// UDP link to a roomserver, over ENet: channel 0 reliable and ordered,
// channel 1 unreliable and sequenced (streams). What is sent between two
// flushes (or polls) travels batched.
#include <memory>
#include <string>

#include "platform/net/Link.h"

namespace net {

struct EnetLinkOptions {
  uint32_t connectTimeoutMs = 5000;
  uint32_t peerTimeoutMs = 0;  // 0: ENet's own time-out rules
};

class EnetLink final : public Link {
 public:
  // Starts connecting; null with a reason when the address is bad or no socket is free.
  static std::unique_ptr<EnetLink> Open(const std::string& host, uint16_t port, std::string& error,
                                        EnetLinkOptions options = {});
  ~EnetLink() override;

  void Send(const Bytes& bytes, bool reliable) override;
  void Poll(std::vector<LinkEvent>& out) override;
  void Close() override;
  void Flush() override;
  double LocalClock() const override;

  // Drops the connection without a word, as a phone that loses its network (tests).
  void Vanish();
  // The UDP socket, for a caller that waits on many links at once (the load bench); -1 when closed.
  int SocketHandle() const;

  struct Impl;

 private:
  explicit EnetLink(std::unique_ptr<Impl> impl);
  void SendBatch(bool reliable);
  std::unique_ptr<Impl> impl_;
};

// Once per process, before any ENet call.
bool EnsureEnet();
// Steady seconds since the first call.
double SteadySeconds();

}  // namespace net
