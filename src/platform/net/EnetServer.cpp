/*
 * Carries the room logic over ENet. RunOnce takes connects, packets and disconnects from the
 * socket, hands them to RoomServer under a PeerId, ticks it and sends what it answered. Answers
 * come back through Send, which gathers them in two batches per peer; a batch leaves when the next
 * message would overfill it, at Close or at the end of the round. Start has to succeed first, and
 * nothing here is locked, so one thread must drive it all.
 */
#include "platform/net/EnetServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <unordered_map>

#include "platform/net/Batch.h"
#include "platform/net/EnetLink.h"

namespace net {

namespace {
constexpr enet_uint32 kOrderlyClose = 1;
}

struct EnetServer::Impl {
  struct Out {
    ENetPeer* peer = nullptr;
    Bytes reliable, unreliable;  // this round's batches
    bool queued = false;
  };
  ENetHost* host = nullptr;
  std::unordered_map<PeerId, Out> peers;
  std::vector<PeerId> pending;  // peers with a batch to send
  // Starts at 1: ENet's peer data holds the id, and null there means a peer that was never
  // admitted.
  PeerId next = 1;
  uint32_t peerTimeoutMs = 0;
  size_t maxPerAddress = 0;
  // Open connections by IPv4 address; an entry goes when its count falls to 0.
  std::unordered_map<enet_uint32, size_t> perAddress;
  ~Impl() {
    if (host) enet_host_destroy(host);
  }
};

EnetServer::EnetServer() : impl_(std::make_unique<Impl>()) {}
EnetServer::~EnetServer() {
  // The room logic refers back to this host, so it goes while impl_ still exists.
  server_.reset();
  impl_.reset();
}

bool EnetServer::Start(const EnetServerOptions& o, std::string& error, engine::Log* log) {
  if (!EnsureEnet()) {
    error = "ENet could not start";
    return false;
  }
  ENetAddress addr{};
  if (enet_address_set_host_ip(&addr, o.bind.c_str()) != 0) {
    error = "'" + o.bind + "' is not an IPv4 address";
    return false;
  }
  addr.port = o.port;
  // enet_host_create fails above this limit, so a larger maxPeers is cut down to it.
  size_t peers = std::min<size_t>(o.maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  // Channel 0 carries reliable batches, channel 1 unreliable ones; the zeros leave the bandwidth
  // unlimited.
  impl_->host = enet_host_create(&addr, peers, 2, 0, 0);
  if (!impl_->host) {
    error = "cannot listen on " + o.bind + ":" + std::to_string(o.port);
    return false;
  }
  // The cap binds what goes out too: it must let the protocol's largest message through.
  // Larger client messages are refused by the room logic, with a log line.
  impl_->host->maximumPacketSize = std::max(kMaxPacketBytes, o.room.maxClientMessageBytes);
  impl_->host->maximumWaitingData = 4 * 1024 * 1024;
  // Thousands of peers share one socket: a short stall must not overflow its queues
  // (a lost datagram comes back as a retransmission, more work when there is least time).
  enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
  enet_socket_set_option(impl_->host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
  ENetAddress bound{};
  // With port 0 the system picks one, so the real number is read back from the socket.
  enet_socket_get_address(impl_->host->socket, &bound);
  port_ = bound.port;
  impl_->peerTimeoutMs = o.peerTimeoutMs;
  impl_->maxPerAddress = o.maxPerAddress;
  server_ = std::make_unique<RoomServer>(*this, o.room, log);
  return true;
}

void EnetServer::Send(PeerId peer, const Bytes& bytes, bool reliable) {
  auto it = impl_->peers.find(peer);
  if (it == impl_->peers.end()) return;
  Impl::Out& o = it->second;
  Bytes& batch = reliable ? o.reliable : o.unreliable;
  size_t cap = reliable ? batch::kReliableBytes : batch::kUnreliableBytes;
  // A batch of 100 bytes and a message of 40 count as 145 against the cap. A message over the cap
  // is still accepted: it starts a batch of its own.
  if (!batch.empty() && batch.size() + bytes.size() + 5 > cap) SendBatch(peer, o, reliable);
  batch::Append(batch, bytes.data(), bytes.size());
  // The flag keeps a peer in pending once per round, however many messages it gets.
  if (!o.queued) {
    o.queued = true;
    impl_->pending.push_back(peer);
  }
}

// A template because the header only declares Impl and cannot name Impl::Out.
template <class Out>
void EnetServer::SendBatch(PeerId id, Out& o, bool reliable) {
  Bytes& batch = reliable ? o.reliable : o.unreliable;
  if (batch.empty()) return;
  ENetPacket* p = enet_packet_create(batch.data(), batch.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet owns the packet only once the send succeeds; after a failure it is destroyed here and the
  // batch is dropped, not retried.
  if (!p || enet_peer_send(o.peer, reliable ? 0 : 1, p) != 0) {
    if (p) enet_packet_destroy(p);
    server_->log().Error("roomserver: " + std::to_string(batch.size()) + " bytes to peer " + std::to_string(id) +
                         " could not be sent");
  }
  batch.clear();  // keeps its capacity for the next round
}

void EnetServer::SendPending() {
  for (PeerId id : impl_->pending) {
    auto it = impl_->peers.find(id);
    // The peer may have disconnected after it was queued.
    if (it == impl_->peers.end()) continue;
    SendBatch(id, it->second, true);
    SendBatch(id, it->second, false);
    it->second.queued = false;
  }
  impl_->pending.clear();
}

void EnetServer::Close(PeerId peer) {
  auto it = impl_->peers.find(peer);
  if (it == impl_->peers.end()) return;
  // What was said last (a kick's reason) goes before the goodbye.
  SendBatch(peer, it->second, true);
  SendBatch(peer, it->second, false);
  // Lets queued packets out first. The entry in peers stays until the disconnect event, which also
  // informs the room logic.
  enet_peer_disconnect_later(it->second.peer, kOrderlyClose);
}

void EnetServer::RunOnce(uint32_t waitMs) {
  if (!impl_->host) return;
  ENetEvent ev;
  int r = enet_host_service(impl_->host, &ev, waitMs);
  while (r > 0) {
    double now = SteadySeconds();
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        size_t& n = impl_->perAddress[ev.peer->address.host];
        if (impl_->maxPerAddress && n >= impl_->maxPerAddress) {
          char ip[64] = "?";
          enet_address_get_host_ip(&ev.peer->address, ip, sizeof ip);
          server_->log().Warning(std::string("roomserver: ") + ip + " already has " + std::to_string(n) +
                                 " connections, the most one address may have; refused");
          ev.peer->data = nullptr;
          // This raises no disconnect event, and the peer was not counted yet, so nothing has to
          // be undone. With a limit of 32, the 33rd connection ends here.
          enet_peer_disconnect_now(ev.peer, kOrderlyClose);
          break;
        }
        ++n;
        PeerId id = impl_->next++;
        impl_->peers[id].peer = ev.peer;
        ev.peer->data = reinterpret_cast<void*>(uintptr_t(id));
        // The 0 keeps ENet's default retry limit; equal minimum and maximum make the configured
        // time the deciding one.
        if (impl_->peerTimeoutMs) enet_peer_timeout(ev.peer, 0, impl_->peerTimeoutMs, impl_->peerTimeoutMs);
        server_->OnConnect(id, now);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        if (id) {
          bool whole = batch::Split(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength),
                                    [&](std::span<const uint8_t> m) {
                                      // A message may close the connection; the rest of its batch goes unread.
                                      if (impl_->peers.count(id)) server_->OnMessage(id, m, now);
                                    });
          if (!whole) server_->log().Error("roomserver: peer " + std::to_string(id) + " sent a malformed batch; its rest is dropped");
        }
        // Only now: the messages handed out above are views into this packet.
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        ev.peer->data = nullptr;
        if (id) {
          if (auto a = impl_->perAddress.find(ev.peer->address.host); a != impl_->perAddress.end() && --a->second == 0)
            impl_->perAddress.erase(a);
          // Erased before the room logic hears of it, so anything it sends to this peer in
          // OnDisconnect is ignored.
          impl_->peers.erase(id);
          server_->OnDisconnect(id, now);
        }
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
    // Takes events already received without reading the socket again, so a steady stream of
    // packets cannot hold off the tick.
    r = enet_host_check_events(impl_->host, &ev);
  }
  if (r < 0) server_->log().Error("roomserver: the UDP socket failed");
  server_->Tick(SteadySeconds());
  // After the tick, so answers to messages and to the tick share this round's batches.
  SendPending();
  enet_host_flush(impl_->host);
}

void EnetServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) RunOnce(5);
}

}  // namespace net
