#include "platform/net/EnetServer.h"

#include <enet/enet.h>

#include <unordered_map>

#include "platform/net/EnetLink.h"

namespace net {

namespace {
constexpr enet_uint32 kOrderlyClose = 1;
}

struct EnetServer::Impl {
  ENetHost* host = nullptr;
  std::unordered_map<PeerId, ENetPeer*> peers;
  PeerId next = 1;
  uint32_t peerTimeoutMs = 0;
  ~Impl() {
    if (host) enet_host_destroy(host);
  }
};

EnetServer::EnetServer() : impl_(std::make_unique<Impl>()) {}
EnetServer::~EnetServer() {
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
  size_t peers = std::min<size_t>(o.maxPeers, ENET_PROTOCOL_MAXIMUM_PEER_ID);
  impl_->host = enet_host_create(&addr, peers, 2, 0, 0);
  if (!impl_->host) {
    error = "cannot listen on " + o.bind + ":" + std::to_string(o.port);
    return false;
  }
  // Bigger than any message the room logic takes, smaller than what would hurt.
  impl_->host->maximumPacketSize = o.room.maxClientMessageBytes + 1024;
  impl_->host->maximumWaitingData = 4 * 1024 * 1024;
  ENetAddress bound{};
  enet_socket_get_address(impl_->host->socket, &bound);
  port_ = bound.port;
  impl_->peerTimeoutMs = o.peerTimeoutMs;
  server_ = std::make_unique<RoomServer>(*this, o.room, log);
  return true;
}

void EnetServer::Send(PeerId peer, const Bytes& bytes, bool reliable) {
  auto it = impl_->peers.find(peer);
  if (it == impl_->peers.end()) return;
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!p) return;
  if (enet_peer_send(it->second, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

void EnetServer::Close(PeerId peer) {
  auto it = impl_->peers.find(peer);
  if (it == impl_->peers.end()) return;
  enet_peer_disconnect_later(it->second, kOrderlyClose);
}

void EnetServer::RunOnce(uint32_t waitMs) {
  if (!impl_->host) return;
  ENetEvent ev;
  int r = enet_host_service(impl_->host, &ev, waitMs);
  while (r > 0) {
    double now = SteadySeconds();
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        PeerId id = impl_->next++;
        impl_->peers[id] = ev.peer;
        ev.peer->data = reinterpret_cast<void*>(uintptr_t(id));
        if (impl_->peerTimeoutMs) enet_peer_timeout(ev.peer, 0, impl_->peerTimeoutMs, impl_->peerTimeoutMs);
        server_->OnConnect(id, now);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        if (id) server_->OnMessage(id, std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), now);
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        ev.peer->data = nullptr;
        if (id) {
          impl_->peers.erase(id);
          server_->OnDisconnect(id, now);
        }
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
    r = enet_host_check_events(impl_->host, &ev);
  }
  if (r < 0) server_->log().Error("roomserver: the UDP socket failed");
  server_->Tick(SteadySeconds());
  enet_host_flush(impl_->host);
}

void EnetServer::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) RunOnce(5);
}

}  // namespace net
