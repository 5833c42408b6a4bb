/*
 * Runs the room server inside the client and passes bytes between them. A sent message reaches the
 * server at once, while replies collect in inbox_ until the next Poll hands them out in order.
 */
#include "platform/net/OfflineLink.h"

namespace net {

namespace {
constexpr PeerId kLocalPeer = 1;
}

OfflineLink::OfflineLink(std::function<double()> clock, engine::Log* log) : clock_(std::move(clock)) {
  host_.link = this;
  ServerOptions o;
  o.seed = 1;
  server_ = std::make_unique<RoomServer>(host_, o, log);
  server_->OnConnect(kLocalPeer, clock_());
  inbox_.push_back(LinkEvent{LinkEvent::Kind::Connected, {}, DisconnectCause::None});
}

OfflineLink::~OfflineLink() { Close(); }

void OfflineLink::Host::Send(PeerId, const Bytes& bytes, bool) {
  link->inbox_.push_back(LinkEvent{LinkEvent::Kind::Data, bytes, DisconnectCause::None});
}

void OfflineLink::Host::Close(PeerId) {
  link->serverClosed_ = true;
  link->inbox_.push_back(LinkEvent{LinkEvent::Kind::Closed, {}, DisconnectCause::ServerLogic});
}

void OfflineLink::Send(const Bytes& bytes, bool) {
  if (closed_ || serverClosed_) return;
  server_->OnMessage(kLocalPeer, bytes, clock_());
}

void OfflineLink::Poll(std::vector<LinkEvent>& out) {
  if (closed_) return;
  // Ticks before the inbox is emptied, so whatever the tick sends goes out with this same poll.
  server_->Tick(clock_());
  for (auto& e : inbox_) out.push_back(std::move(e));
  inbox_.clear();
}

void OfflineLink::Close() {
  if (closed_) return;
  // Set first, so a second Close, such as the destructor's, does nothing.
  closed_ = true;
  server_->OnDisconnect(kLocalPeer, clock_());
  inbox_.clear();
}

}  // namespace net
