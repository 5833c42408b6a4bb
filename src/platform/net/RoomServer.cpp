/*
 * Runs the server's connections, message path, clock and room lists. OnMessage filters what
 * arrives by size, decoding, direction, hello and rate, and Dispatch passes the rest to the Handle
 * for its type. Handlers answer through SendTo and Broadcast, which share one scratch buffer, so
 * each message is sent before the next is encoded. The host's calls move now_ forward, and the
 * time-outs are measured by it. Tick drives the sweeps and sends paced room lists to lobbies
 * marked as changed.
 */
#include "platform/net/RoomServer.h"

#include <sodium.h>

#include <algorithm>

#include "platform/net/RoomServerParts.h"

namespace net {

using namespace proto;


// A null log is allowed: the server then makes and owns one.
RoomServer::RoomServer(ServerHost& host, ServerOptions options, engine::Log* log)
    : host_(host), opt_(std::move(options)), log_(log) {
  if (!log_) {
    ownLog_ = std::make_unique<engine::Log>("roomserver");
    log_ = ownLog_.get();
  }
  // Rejoin tokens come from the system's generator; it must be ready before the first one.
  if (sodium_init() < 0) log_->Error("roomserver: the system random generator could not start");
  // A seed of 0 asks for a random one; a fixed seed repeats the same generated room names from run
  // to run. Tokens do not use this generator.
  uint64_t seed = opt_.seed;
  if (seed == 0) {
    std::random_device rd;
    seed = (uint64_t(rd()) << 32) ^ rd();
  }
  rng_.seed(seed);
}

RoomServer::~RoomServer() = default;

// Returns -1 for a room that does not exist, to tell it from an empty buffer's 0.
long RoomServer::bufferedCount(const std::string& appKey, const std::string& room) const {
  auto it = rooms_.find({appKey, room});
  return it == rooms_.end() ? -1 : long(it->second->buffer.size());
}

Bytes RoomServer::RandomToken(size_t n) {
  Bytes b(n);
  randombytes_buf(b.data(), b.size());
  return b;
}

// Two empty tokens do not count as equal, so a seat without a token cannot be matched. The lengths
// have to agree before sodium_memcmp, which takes a single length and compares in constant time.
bool RoomServer::TokensEqual(const Bytes& a, const Bytes& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes RoomServer::NameBytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i += 8) {
    // Each draw gives eight bytes, lowest first. For n = 6 there is one draw, and its top two
    // bytes go unused.
    uint64_t v = rng_();
    for (size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = uint8_t(v >> (8 * k));
  }
  return b;
}

// ---- sending ------------------------------------------------------------------

void RoomServer::SendBytes(PeerId peer, const Bytes& b, bool reliable) {
  ++stats_.sent;
  host_.Send(peer, b, reliable);
}

// The host copies what it is given: one scratch buffer serves every message.
bool RoomServer::SendTo(PeerId peer, const Message& m, bool reliable) {
  std::string err;
  if (!Encode(m, scratch_, &err, opt_.limits)) {
    log_->Error("roomserver: cannot encode a reply: " + err);
    return false;
  }
  SendBytes(peer, scratch_, reliable);
  return true;
}

// Skips seats without a live peer. Callers pass -1 as exceptActor to leave nobody out.
void RoomServer::BroadcastBytes(Room& r, const Bytes& b, int exceptActor, bool reliable) {
  for (auto& [actor, pl] : r.players)
    if (!pl.inactive && pl.peer && actor != exceptActor) SendBytes(pl.peer, b, reliable);
}

void RoomServer::Broadcast(Room& r, const Message& m, int exceptActor, bool reliable) {
  std::string err;
  // Encoded once; the same bytes then go to each player.
  if (!Encode(m, scratch_, &err, opt_.limits)) {
    log_->Error("roomserver: cannot encode a room message: " + err);
    return;
  }
  BroadcastBytes(r, scratch_, exceptActor, reliable);
}

// Only counts and logs; the client hears nothing unless the caller tells it, as Refuse does. A
// null peer is logged as 0.
void RoomServer::Drop(Peer* p, const std::string& why) {
  ++stats_.dropped;
  log_->Error("roomserver: peer " + std::to_string(p ? p->id : 0) + (p && p->actor ? " (actor " + std::to_string(p->actor) + ")" : "") +
              ": dropped a message: " + why);
}

void RoomServer::Refuse(Peer& p, const std::string& why) {
  Drop(&p, why);
  SendTo(p.id, Refused{why});
}

// The cause is sent before the close. Once closing is set, OnMessage ignores the peer and a second
// Kick does nothing; the entry stays until OnDisconnect erases it.
void RoomServer::Kick(Peer& p, DisconnectCause cause, const std::string& why) {
  if (p.closing) return;
  log_->Warning("roomserver: closing peer " + std::to_string(p.id) + ": " + why);
  SendTo(p.id, proto::Kick{cause, why});
  p.closing = true;
  host_.Close(p.id);
}

// ---- connections ----------------------------------------------------------------

void RoomServer::OnConnect(PeerId id, double now) {
  // A time earlier than the last one is ignored, so the spans measured from now_ do not turn
  // negative.
  now_ = std::max(now_, now);
  if (peers_.count(id)) return;
  Peer p;
  p.id = id;
  p.connectedAt = now_;
  // Entered even when the server is full, because Kick needs the entry to mark as closing.
  auto& ref = peers_[id] = p;
  if (peers_.size() > opt_.maxPeers) Kick(ref, DisconnectCause::ServerFull, "the server is full");
}

void RoomServer::OnDisconnect(PeerId id, double now) {
  now_ = std::max(now_, now);
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& p = it->second;
  if (p.room) {
    Room& r = *p.room;
    auto pit = r.players.find(p.actor);
    if (pit != r.players.end() && pit->second.peer == id) {
      // A goodbye, or a room without a time-to-live, is a final leave; a lost link may come back.
      if (p.goodbye || r.ttl == 0)
        FinalLeave(r, p.actor);
      else
        BecomeInactive(r, pit->second);
    }
  }
  peers_.erase(id);
}

void RoomServer::OnMessage(PeerId id, std::span<const uint8_t> bytes, double now) {
  now_ = std::max(now_, now);
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& p = it->second;
  if (p.closing) return;
  ++stats_.received;
  // Tested before decoding, so an oversized message costs no decoding work.
  if (bytes.size() > opt_.maxClientMessageBytes) return Drop(&p, "a message of " + std::to_string(bytes.size()) + " bytes is too large");
  Message m;
  std::string err;
  if (!Decode(bytes, m, &err, opt_.limits)) return Drop(&p, "malformed: " + err);
  if (!FromClient(m)) return Drop(&p, std::string("a ") + MessageName(m.index()) + " is not a client message");
  if (!p.hello && !std::holds_alternative<Hello>(m)) return Drop(&p, "a message before the hello");
  // The kind is known only after decoding, so this filter comes last, and a message refused above
  // uses up no token. WithinRate does its own counting and logging.
  if (!WithinRate(p, KindOf(m))) return;
  Dispatch(p, m);
}

void RoomServer::Sweep() {
  // A lobby nobody changed for a while needs no pace kept (app keys come from clients).
  std::erase_if(lobbies_, [&](auto& e) { return e.second.next + 10 < now_ && !dirtyLobbies_.count(e.first); });
  // The ids are collected first, so that peers_ is not being walked while Kick closes connections.
  std::vector<PeerId> silent;
  for (auto& [id, p] : peers_)
    if (!p.hello && !p.closing && now_ - p.connectedAt > opt_.helloTimeout) silent.push_back(id);
  for (PeerId id : silent) Kick(peers_[id], DisconnectCause::ServerLogic, "no hello in time");

  // Seats are noted first, because FinalLeave erases from the player list that the loop walks.
  std::vector<std::pair<std::pair<std::string, std::string>, int>> expired;
  for (auto& [key, r] : rooms_)
    if (r->ttl > 0)
      for (auto& [actor, pl] : r->players)
        if (pl.inactive && now_ - pl.inactiveSince >= r->ttl) expired.push_back({key, actor});
  // A final leave may remove the room: look it up again each time.
  for (auto& [key, actor] : expired)
    if (auto it = rooms_.find(key); it != rooms_.end()) FinalLeave(*it->second, actor);
}

// Types that are not named here, such as Hello, Ping, the lobby messages and SetNickname, fall to
// Session. So does a newly added type until it gets a branch.
MessageKind RoomServer::KindOf(const Message& m) {
  return std::visit(
      [](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Rpc>) return MessageKind::Calls;
        else if constexpr (std::is_same_v<T, Stream>) return MessageKind::Streams;
        else if constexpr (std::is_same_v<T, RaiseEvent>) return MessageKind::Events;
        else if constexpr (std::is_same_v<T, SetRoomProps> || std::is_same_v<T, SetPlayerProps>) return MessageKind::Props;
        else if constexpr (std::is_same_v<T, Instantiate> || std::is_same_v<T, Destroy> ||
                           std::is_same_v<T, DestroyPlayerObjects> || std::is_same_v<T, DestroyAll> ||
                           std::is_same_v<T, TransferOwnership>)
          return MessageKind::Objects;
        else if constexpr (std::is_same_v<T, CreateRoom> || std::is_same_v<T, JoinRoom> || std::is_same_v<T, JoinRandom> ||
                           std::is_same_v<T, JoinOrCreate> || std::is_same_v<T, JoinRandomOrCreate> ||
                           std::is_same_v<T, Rejoin> || std::is_same_v<T, LeaveRoom> || std::is_same_v<T, SetRoomFlags>)
          return MessageKind::RoomOps;
        else return MessageKind::Session;
      },
      m);
}

bool RoomServer::WithinRate(Peer& p, MessageKind kind) {
  size_t k = size_t(kind);
  const Rate& rate = opt_.rates.of(kind);
  // At 20 a second with a burst of 60, a fresh bucket passes 60 messages at once and then one each
  // 50 ms.
  if (p.buckets[k].Take(rate, now_)) return true;
  // Counted here and not through Drop, which would write a log line for each message.
  ++stats_.dropped;
  ++stats_.rateLimited;
  ++p.limited[k];
  // One line a second per connection and kind: the limit shows, the flood does not.
  if (now_ >= p.nextRateLog[k]) {
    p.nextRateLog[k] = now_ + 1.0;
    log_->Warning("roomserver: peer " + std::to_string(p.id) + ": the " + MessageKindName(kind) + " rate limit (" +
                  std::to_string(int(rate.perSecond)) + " a second, bursts of " + std::to_string(int(rate.burst)) +
                  ") bites; " + std::to_string(p.limited[k]) + " dropped so far");
  }
  return false;
}

void RoomServer::Tick(double now) {
  now_ = std::max(now_, now);
  // Time-outs are seconds long: a sweep every tenth of a second keeps a busy tick cheap.
  if (now_ >= nextSweep_) {
    nextSweep_ = now_ + 0.1;
    Sweep();
  }

  // Each lobby's changes since its last list go out together, a few times a second at most.
  for (auto it = dirtyLobbies_.begin(); it != dirtyLobbies_.end();) {
    LobbyPace& pace = lobbies_[*it];
    // The lobby stays marked, and a later tick sends one list with whatever has changed by then.
    if (now_ < pace.next) {
      ++it;
      continue;
    }
    pace.next = now_ + opt_.lobbyListInterval;
    // The count is a running total, which is not reset here.
    if (pace.coalesced && now_ >= pace.nextLog) {
      pace.nextLog = now_ + 10;
      log_->Message("roomserver: lobby '" + *it + "': " + std::to_string(pace.coalesced) +
                 " room list changes coalesced so far (one list each " + std::to_string(int(opt_.lobbyListInterval * 1000)) +
                 " ms at most)");
    }
    std::vector<PeerId> to;
    for (auto& [id, p] : peers_)
      if (p.inLobby && p.appKey == *it) to.push_back(id);
    // With nobody watching, the mark is still cleared, since JoinLobby sends a current list of its
    // own.
    if (!to.empty()) SendRoomList(*it, to);
    it = dirtyLobbies_.erase(it);
  }
}

// ---- handlers: session ------------------------------------------------------------

template <>
void RoomServer::Handle(Peer& p, Hello& m) {
  if (p.hello) return Drop(&p, "a second hello");
  if (m.protocol != kProtocolVersion)
    return Kick(p, DisconnectCause::ServerLogic, "protocol " + std::to_string(m.protocol) + " is not spoken here");
  if (m.appId.empty() || m.appId.size() > opt_.maxNameBytes || m.gameVersion.size() > opt_.maxNameBytes ||
      m.nickname.size() > opt_.maxNameBytes)
    return Kick(p, DisconnectCause::ServerLogic, "a bad hello");
  if (HasControlChars(m.nickname)) return Kick(p, DisconnectCause::ServerLogic, "the network name holds control characters");
  // No token means a guest. With a verifier set, a token that fails closes the connection instead
  // of falling back to guest play.
  if (!m.token.empty()) {
    if (!verifier_) {
      log_->Warning("roomserver: peer " + std::to_string(p.id) + " sent a sign-in token but no verifier is set; it plays as a guest");
    } else if (auto uid = verifier_->Verify(m.token); uid && !uid->empty()) {
      p.userId = *uid;
      p.verified = true;
    } else {
      return Kick(p, DisconnectCause::AuthFailed, "the sign-in token was not accepted");
    }
  }
  // Set only after each check has passed, as this is what lets OnMessage accept other messages.
  p.hello = true;
  // Rooms of another app or game version are never seen.
  p.appKey = m.appId + "/" + m.gameVersion;
  p.nickname = m.nickname;
  SendTo(p.id, Welcome{now_, int32_t(p.id)});
}

template <>
void RoomServer::Handle(Peer& p, Goodbye&) {
  p.goodbye = true;
  // Leaves for good at once, so no seat is held for a rejoin, and OnDisconnect later finds no room
  // to deal with.
  if (p.room) Leave(p, false);
  p.closing = true;
  host_.Close(p.id);
}

template <>
void RoomServer::Handle(Peer& p, Ping& m) {
  SendTo(p.id, Pong{m.clientTime, now_});
}

template <>
void RoomServer::Handle(Peer& p, JoinLobby&) {
  if (p.room) {
    SendTo(p.id, OpFailed{Op::Lobby, Err::Refused, "cannot join the lobby from a room"});
    return Drop(&p, "lobby join while in a room");
  }
  p.inLobby = true;
  SendTo(p.id, LobbyJoined{});
  // The new lobby member gets its list right away, outside the pace that Tick keeps.
  SendRoomList(p.appKey, {p.id});
}

template <>
void RoomServer::Handle(Peer& p, LeaveLobby&) {
  p.inLobby = false;
}

void RoomServer::SendRoomList(const std::string& appKey, const std::vector<PeerId>& to) {
  std::vector<Room*> list;
  for (auto& [key, r] : rooms_)
    if (r->appKey == appKey && r->visible) list.push_back(r.get());
  std::sort(list.begin(), list.end(), [](Room* a, Room* b) { return a->order < b->order; });
  // Cut after sorting, so the oldest rooms are the ones that stay listed.
  if (list.size() > opt_.maxListedRooms) list.resize(opt_.maxListedRooms);
  RoomList msg;
  // A running estimate, not the encoded size. An entry with a 10-byte name and 50 bytes of
  // properties adds 92.
  size_t bytes = 16;
  for (Room* r : list) {
    RoomEntryW e;
    e.name = r->name;
    // Seats held for a rejoin are not shown, though CanJoin counts them, so a room listed with 3
    // of 4 players can still be full.
    int active = 0;
    for (auto& [a, pl] : r->players)
      if (!pl.inactive) ++active;
    e.players = active;
    e.maxPlayers = r->maxPlayers;
    e.open = r->open;
    for (auto& k : r->lobbyKeys)
      if (auto* v = Find(r->props, k)) e.lobbyProps[k] = *v;
    // Listed properties are bounded per room so this never bites with the default settings.
    bytes += e.name.size() + 32 + PropsBytes(e.lobbyProps);
    // Tested before the entry is added, so the list is cut short here and what fits is still sent.
    if (bytes > kMaxServerMessageBytes) {
      log_->Error("roomserver: the room list of '" + appKey + "' would exceed " + std::to_string(kMaxServerMessageBytes) +
                  " bytes; it shows the first " + std::to_string(msg.rooms.size()) + " rooms");
      break;
    }
    msg.rooms.push_back(std::move(e));
  }
  Bytes b;
  std::string err;
  if (!Encode(msg, b, &err, opt_.limits)) {
    log_->Error("roomserver: cannot encode the room list: " + err);
    return;
  }
  for (PeerId id : to) SendBytes(id, b, true);
}

// Server messages from a client are refused before dispatch; these never run.
#define NET_SERVER_ONLY(T) \
  template <>              \
  void RoomServer::Handle(Peer& p, proto::T&) { Drop(&p, #T " from a client"); }
// Dispatch visits each type of the Message variant, so a type added there needs a Handle too,
// either here or as a real handler.
NET_SERVER_ONLY(Welcome)
NET_SERVER_ONLY(Pong)
NET_SERVER_ONLY(LobbyJoined)
NET_SERVER_ONLY(RoomList)
NET_SERVER_ONLY(OpFailed)
NET_SERVER_ONLY(RoomJoined)
NET_SERVER_ONLY(RoomLeft)
NET_SERVER_ONLY(PlayerJoined)
NET_SERVER_ONLY(PlayerLeft)
NET_SERVER_ONLY(MasterChanged)
NET_SERVER_ONLY(RoomPropsChanged)
NET_SERVER_ONLY(PlayerPropsChanged)
NET_SERVER_ONLY(RoomFlagsChanged)
NET_SERVER_ONLY(PropsResult)
NET_SERVER_ONLY(Instantiated)
NET_SERVER_ONLY(Destroyed)
NET_SERVER_ONLY(PlayerObjectsDestroyed)
NET_SERVER_ONLY(AllDestroyed)
NET_SERVER_ONLY(RpcCall)
NET_SERVER_ONLY(StreamData)
NET_SERVER_ONLY(EventData)
NET_SERVER_ONLY(OwnerChanged)
NET_SERVER_ONLY(OwnershipRefused)
NET_SERVER_ONLY(Refused)
NET_SERVER_ONLY(Kick)
NET_SERVER_ONLY(BufferedCall)
#undef NET_SERVER_ONLY

void RoomServer::Dispatch(Peer& p, Message& m) {
  // Handlers get the message by non-const reference; OnMessage does not read it again afterwards.
  std::visit([&](auto& msg) { Handle(p, msg); }, m);
}

}  // namespace net
