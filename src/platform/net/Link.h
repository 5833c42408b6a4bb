#pragma once
// A client's connection to the room logic: the hub, the offline room or ENet.
#include <memory>
#include <string>
#include <vector>

#include "platform/net/Types.h"
#include "platform/net/Value.h"

namespace engine {
class Log;
}

namespace net {

struct LinkEvent {
  enum class Kind { Connected, Data, Closed } kind = Kind::Data;
  Bytes data;
  DisconnectCause cause = DisconnectCause::None;
};

class Link {
 public:
  virtual ~Link() = default;
  virtual void Send(const Bytes& bytes, bool reliable) = 0;
  // What arrived since the last poll, in order; nothing more after a Closed.
  virtual void Poll(std::vector<LinkEvent>& out) = 0;
  // Ends the connection after what was sent; no events follow.
  virtual void Close() = 0;
  virtual void Flush() {}
  // The service's clock when the link can read it directly (hub, offline).
  virtual bool SharedClock(double& t) const { return false; }
  // Seconds on this side's clock, for pings.
  virtual double LocalClock() const = 0;
  // The hub's number for this connection (0 elsewhere).
  virtual uint32_t hubPeer() const { return 0; }
  virtual const void* hubCore() const { return nullptr; }
};

// "inproc:<hub>" or "udp:<host>:<port>"; null with a reason for anything else.
std::unique_ptr<Link> OpenLink(const std::string& endpoint, std::string& error);

}  // namespace net
