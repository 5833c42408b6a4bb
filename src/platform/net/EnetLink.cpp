/*
 * Carries messages over one ENet connection, with the socket work done inside the caller's own
 * calls. Open only starts the connection; Poll later reports whether it came up. Send collects
 * messages into a reliable and an unreliable batch, which leave when full or at the next Poll,
 * Flush or Close. Poll splits arriving batches into single Data events and ends with one Closed
 * event when the peer is lost.
 */
#include "platform/net/EnetLink.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/net/Batch.h"
#include "platform/net/MessageLimits.h"

namespace net {

namespace {
// Sent with a disconnect the server means (after a kick or a goodbye).
constexpr enet_uint32 kOrderlyClose = 1;
}  // namespace

// The outcome is remembered, so a failed start isn't tried again and later callers get the same
// false.
bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

// The start is fixed before the second reading is taken, so the first call gives roughly zero and
// never a negative time.
double SteadySeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// connected is set by ENet's connect event and stays set, even after a loss. closed means this
// side ended the link, reported that Poll has delivered the Closed event; either one stops further
// polling.
struct EnetLink::Impl {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool closed = false;
  bool reported = false;
  uint32_t peerTimeoutMs = 0;
  Bytes reliable, unreliable;  // batches waiting for the next flush
  // Frees the socket when Open gives up halfway. Close and Vanish set host to null after
  // destroying it, so it isn't destroyed twice.
  ~Impl() {
    if (host) enet_host_destroy(host);
  }
};

EnetLink::EnetLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<EnetLink> EnetLink::Open(const std::string& hostName, uint16_t port, std::string& error,
                                         EnetLinkOptions options) {
  if (!EnsureEnet()) {
    error = "ENet could not start";
    return nullptr;
  }
  ENetAddress addr{};
  if (enet_address_set_host(&addr, hostName.c_str()) != 0) {
    error = "cannot resolve '" + hostName + "'";
    return nullptr;
  }
  addr.port = port;
  auto impl = std::make_unique<Impl>();
  // No address to bind makes it a client host: one peer, two channels, and no bandwidth limit
  // either way.
  impl->host = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!impl->host) {
    error = "cannot open a UDP socket";
    return nullptr;
  }
  // What the service sends may be as large as the protocol's largest message, never more.
  impl->host->maximumPacketSize = kMaxPacketBytes;
  impl->peer = enet_host_connect(impl->host, &addr, 2, 0);
  if (!impl->peer) {
    error = "cannot start a connection";
    return nullptr;
  }
  // A connect that hears nothing for this long ends with a Closed event.
  enet_peer_timeout(impl->peer, 0, options.connectTimeoutMs, options.connectTimeoutMs);
  // Kept for Poll, which applies it once connected; until then the connect timeout governs.
  impl->peerTimeoutMs = options.peerTimeoutMs;
  // Sends the connect request now rather than at the first Poll.
  enet_host_flush(impl->host);
  return std::unique_ptr<EnetLink>(new EnetLink(std::move(impl)));
}

// Can block for a moment, because Close waits for the server's answer.
EnetLink::~EnetLink() { Close(); }

void EnetLink::Send(const Bytes& bytes, bool reliable) {
  // Messages sent before the Connected event or after the end are dropped silently, not queued.
  if (!impl_->peer || impl_->closed || !impl_->connected) return;
  Bytes& batch = reliable ? impl_->reliable : impl_->unreliable;
  size_t cap = reliable ? batch::kReliableBytes : batch::kUnreliableBytes;
  // The five extra bytes leave room for what framing adds to the message. An empty batch accepts
  // any size, so a message above the cap still goes out, in a batch it started itself.
  if (!batch.empty() && batch.size() + bytes.size() + 5 > cap) SendBatch(reliable);
  batch::Append(batch, bytes.data(), bytes.size());
}

void EnetLink::SendBatch(bool reliable) {
  Bytes& batch = reliable ? impl_->reliable : impl_->unreliable;
  if (batch.empty() || !impl_->peer) return batch.clear();
  // ENet copies the data into the packet, so the batch can be cleared and reused right away.
  ENetPacket* p = enet_packet_create(batch.data(), batch.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // A successful send hands the packet to ENet; after a failed one it is still ours to free.
  if (p && enet_peer_send(impl_->peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  batch.clear();
}

void EnetLink::Poll(std::vector<LinkEvent>& out) {
  if (impl_->closed || impl_->reported || !impl_->host) return;
  // Queued before the service call below, so that the same Poll puts them on the wire.
  SendBatch(true);
  SendBatch(false);
  ENetEvent ev;
  // A timeout of zero never waits; the loop runs until no event is left.
  while (enet_host_service(impl_->host, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        impl_->connected = true;
        // Past the connect, the usual rules for a lost peer (0: ENet's defaults).
        enet_peer_timeout(impl_->peer, 0, impl_->peerTimeoutMs, impl_->peerTimeoutMs);
        out.push_back(LinkEvent{LinkEvent::Kind::Connected, {}, DisconnectCause::None});
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        // A batch that breaks off still gives what came before; the rest shows up as one bad message.
        bool whole = batch::Split(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength),
                                  [&](std::span<const uint8_t> m) {
                                    out.push_back(LinkEvent{LinkEvent::Kind::Data, Bytes(m.begin(), m.end()),
                                                            DisconnectCause::None});
                                  });
        if (!whole) out.push_back(LinkEvent{LinkEvent::Kind::Data, Bytes{}, DisconnectCause::None});
        // Each message was copied into its own event above, so nothing points into the packet any
        // more.
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        // The order matters: a peer that never connected counts as a failed connect whatever data
        // came along. After that, only the orderly code means the server wanted the end; a timeout
        // carries 0 and becomes ClientTimeout.
        DisconnectCause cause = !impl_->connected          ? DisconnectCause::ExceptionOnConnect
                                : ev.data == kOrderlyClose ? DisconnectCause::ServerLogic
                                                           : DisconnectCause::ClientTimeout;
        // ENet has reset the peer by now. Null makes Send do nothing and lets Close skip the
        // goodbye.
        impl_->peer = nullptr;
        impl_->reported = true;
        out.push_back(LinkEvent{LinkEvent::Kind::Closed, {}, cause});
        return;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
}

void EnetLink::Close() {
  if (impl_->closed) return;
  impl_->closed = true;
  if (!impl_->host) return;
  if (impl_->peer && impl_->connected) {
    // The last batches must be queued before the disconnect, which waits for queued packets but
    // lets no new ones in.
    SendBatch(true);
    SendBatch(false);
    // Let the goodbye go out, then wait a moment for the server's acknowledgement.
    enet_peer_disconnect_later(impl_->peer, kOrderlyClose);
    double until = SteadySeconds() + 0.2;
    ENetEvent ev;
    while (SteadySeconds() < until) {
      // Waits at most 10 ms at a time, so a silent server costs about 0.2 seconds in total.
      int r = enet_host_service(impl_->host, &ev, 10);
      // Late messages are no longer delivered, but their packets still have to be freed.
      if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT) break;
      if (r < 0) break;
    }
  }
  // The peer lives in the host's memory, so the pointer must not outlast the host.
  impl_->peer = nullptr;
  enet_host_destroy(impl_->host);
  impl_->host = nullptr;
}

// Setting closed also turns the destructor's Close into a no-op, so no goodbye follows later.
// Waiting batches are not sent.
void EnetLink::Vanish() {
  impl_->closed = true;
  impl_->peer = nullptr;
  if (impl_->host) enet_host_destroy(impl_->host);  // no disconnect goes out
  impl_->host = nullptr;
}

void EnetLink::Flush() {
  if (!impl_->host || impl_->closed) return;
  SendBatch(true);
  SendBatch(false);
  // Only sends; arriving messages and connection events wait for the next Poll.
  enet_host_flush(impl_->host);
}

double EnetLink::LocalClock() const { return SteadySeconds(); }

int EnetLink::SocketHandle() const { return impl_->host && !impl_->closed ? int(impl_->host->socket) : -1; }

}  // namespace net
