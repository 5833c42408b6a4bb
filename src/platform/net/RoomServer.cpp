#include "platform/net/RoomServer.h"

#include <algorithm>

namespace net {

using namespace proto;

namespace {

size_t PropsBytes(const Props& p) {
  Writer w;
  w.value(Value(p));
  return w.size();
}

bool HasControlChars(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

RoomServer::RoomServer(ServerHost& host, ServerOptions options, engine::Log* log)
    : host_(host), opt_(std::move(options)), log_(log) {
  if (!log_) {
    ownLog_ = std::make_unique<engine::Log>("roomserver");
    log_ = ownLog_.get();
  }
  uint64_t seed = opt_.seed;
  if (seed == 0) {
    std::random_device rd;
    seed = (uint64_t(rd()) << 32) ^ rd();
  }
  rng_.seed(seed);
}

RoomServer::~RoomServer() = default;

long RoomServer::bufferedCount(const std::string& appKey, const std::string& room) const {
  auto it = rooms_.find({appKey, room});
  return it == rooms_.end() ? -1 : long(it->second->buffer.size());
}

Bytes RoomServer::RandomToken(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i += 8) {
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

bool RoomServer::SendTo(PeerId peer, const Message& m, bool reliable) {
  Bytes b;
  std::string err;
  if (!Encode(m, b, &err, opt_.limits)) {
    log_->Error("roomserver: cannot encode a reply: " + err);
    return false;
  }
  SendBytes(peer, b, reliable);
  return true;
}

void RoomServer::BroadcastBytes(Room& r, const Bytes& b, int exceptActor, bool reliable) {
  for (auto& [actor, pl] : r.players)
    if (!pl.inactive && pl.peer && actor != exceptActor) SendBytes(pl.peer, b, reliable);
}

void RoomServer::Broadcast(Room& r, const Message& m, int exceptActor, bool reliable) {
  Bytes b;
  std::string err;
  if (!Encode(m, b, &err, opt_.limits)) {
    log_->Error("roomserver: cannot encode a room message: " + err);
    return;
  }
  BroadcastBytes(r, b, exceptActor, reliable);
}

void RoomServer::Drop(Peer* p, const std::string& why) {
  ++stats_.dropped;
  log_->Error("roomserver: peer " + std::to_string(p ? p->id : 0) + (p && p->actor ? " (actor " + std::to_string(p->actor) + ")" : "") +
              ": dropped a message: " + why);
}

void RoomServer::Refuse(Peer& p, const std::string& why) {
  Drop(&p, why);
  SendTo(p.id, Refused{why});
}

void RoomServer::Kick(Peer& p, DisconnectCause cause, const std::string& why) {
  if (p.closing) return;
  log_->Warning("roomserver: closing peer " + std::to_string(p.id) + ": " + why);
  SendTo(p.id, proto::Kick{cause, why});
  p.closing = true;
  host_.Close(p.id);
}

// ---- connections ----------------------------------------------------------------

void RoomServer::OnConnect(PeerId id, double now) {
  now_ = std::max(now_, now);
  if (peers_.count(id)) return;
  Peer p;
  p.id = id;
  p.connectedAt = now_;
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
  if (bytes.size() > opt_.maxClientMessageBytes) return Drop(&p, "a message of " + std::to_string(bytes.size()) + " bytes is too large");
  Message m;
  std::string err;
  if (!Decode(bytes, m, &err, opt_.limits)) return Drop(&p, "malformed: " + err);
  if (!FromClient(m)) return Drop(&p, std::string("a ") + MessageName(m.index()) + " is not a client message");
  if (!p.hello && !std::holds_alternative<Hello>(m)) return Drop(&p, "a message before the hello");
  Dispatch(p, m);
}

void RoomServer::Tick(double now) {
  now_ = std::max(now_, now);
  std::vector<PeerId> silent;
  for (auto& [id, p] : peers_)
    if (!p.hello && !p.closing && now_ - p.connectedAt > opt_.helloTimeout) silent.push_back(id);
  for (PeerId id : silent) Kick(peers_[id], DisconnectCause::ServerLogic, "no hello in time");

  std::vector<std::pair<std::pair<std::string, std::string>, int>> expired;
  for (auto& [key, r] : rooms_)
    if (r->ttl > 0)
      for (auto& [actor, pl] : r->players)
        if (pl.inactive && now_ - pl.inactiveSince >= r->ttl) expired.push_back({key, actor});
  // A final leave may remove the room: look it up again each time.
  for (auto& [key, actor] : expired)
    if (auto it = rooms_.find(key); it != rooms_.end()) FinalLeave(*it->second, actor);

  if (!dirtyLobbies_.empty()) {
    auto dirty = std::move(dirtyLobbies_);
    dirtyLobbies_.clear();
    for (auto& appKey : dirty) {
      std::vector<PeerId> to;
      for (auto& [id, p] : peers_)
        if (p.inLobby && p.appKey == appKey) to.push_back(id);
      if (!to.empty()) SendRoomList(appKey, to);
    }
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
  p.hello = true;
  // Rooms of another app or game version are never seen.
  p.appKey = m.appId + "/" + m.gameVersion;
  p.nickname = m.nickname;
  SendTo(p.id, Welcome{now_, int32_t(p.id)});
}

template <>
void RoomServer::Handle(Peer& p, Goodbye&) {
  p.goodbye = true;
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
  if (list.size() > opt_.maxListedRooms) list.resize(opt_.maxListedRooms);
  RoomList msg;
  for (Room* r : list) {
    RoomEntryW e;
    e.name = r->name;
    int active = 0;
    for (auto& [a, pl] : r->players)
      if (!pl.inactive) ++active;
    e.players = active;
    e.maxPlayers = r->maxPlayers;
    e.open = r->open;
    for (auto& k : r->lobbyKeys)
      if (auto* v = Find(r->props, k)) e.lobbyProps[k] = *v;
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

// ---- handlers: rooms ------------------------------------------------------------------

RoomServer::Room* RoomServer::FindRoom(const std::string& appKey, const std::string& name) {
  auto it = rooms_.find({appKey, name});
  return it == rooms_.end() ? nullptr : it->second.get();
}

bool RoomServer::CheckName(Peer& p, const std::string& name, Op op) {
  if (name.size() > opt_.maxNameBytes || HasControlChars(name)) {
    SendTo(p.id, OpFailed{op, Err::BadName, "The room name is not allowed."});
    return false;
  }
  return true;
}

bool RoomServer::CheckProps(const Props& props, size_t maxBytes, std::string& why) const {
  for (auto& [k, v] : props)
    if (k.empty() || k.size() > 256) {
      why = "a property key is empty or too long";
      return false;
    }
  if (PropsBytes(props) > maxBytes) {
    why = "the properties are too large";
    return false;
  }
  return true;
}

RoomServer::Room* RoomServer::CreateRoomFor(Peer& p, std::string name, const RoomOptionsW& o, Op op) {
  if (name.empty()) {
    // A room without a name gets one nobody else has.
    do {
      Bytes t = RandomToken(6);
      static const char* hex = "0123456789abcdef";
      name = "room-";
      for (uint8_t c : t) {
        name += hex[c >> 4];
        name += hex[c & 15];
      }
      ++generatedNames_;
    } while (FindRoom(p.appKey, name));
  }
  if (!CheckName(p, name, op)) return nullptr;
  if (FindRoom(p.appKey, name)) {
    SendTo(p.id, OpFailed{op, Err::NameTaken, "A game with the specified id already exist."});
    return nullptr;
  }
  std::string why;
  if (!CheckProps(o.props, opt_.maxRoomPropsBytes, why) || o.lobbyKeys.size() > opt_.maxLobbyKeys) {
    SendTo(p.id, OpFailed{op, Err::Refused, why.empty() ? "too many listed keys" : why});
    Drop(&p, "create with bad options: " + why);
    return nullptr;
  }
  auto r = std::make_unique<Room>();
  r->name = name;
  r->appKey = p.appKey;
  r->maxPlayers = std::clamp(o.maxPlayers, 0, opt_.maxPlayersPerRoom);
  r->open = o.open;
  r->visible = o.visible;
  r->props = o.props;
  for (auto it = r->props.begin(); it != r->props.end();)
    it = it->second.isNull() ? r->props.erase(it) : std::next(it);
  r->lobbyKeys = o.lobbyKeys;
  r->ttl = o.playerTtl;
  r->order = ++roomOrder_;
  Room* raw = r.get();
  rooms_[{p.appKey, name}] = std::move(r);
  return raw;
}

bool RoomServer::CanJoin(Peer& p, Room& r, Op op) {
  if (!r.open) {
    SendTo(p.id, OpFailed{op, Err::Closed, "Game closed"});
    return false;
  }
  int limit = r.maxPlayers > 0 ? r.maxPlayers : opt_.maxPlayersPerRoom;
  if (int(r.players.size()) >= limit) {
    SendTo(p.id, OpFailed{op, Err::Full, "Game full"});
    return false;
  }
  if (p.verified)
    for (auto& [a, pl] : r.players)
      if (pl.verified && pl.userId == p.userId) {
        SendTo(p.id, OpFailed{op, Err::DuplicateUser, "This account is already in the room."});
        return false;
      }
  if (r.nextActor > kMaxActor) {
    SendTo(p.id, OpFailed{op, Err::Full, "Game full"});
    return false;
  }
  return true;
}

void RoomServer::AddPlayer(Peer& p, Room& r, const PlayerInit& self, bool created) {
  PlayerRec pl;
  pl.actor = r.nextActor++;
  pl.peer = p.id;
  pl.nickname = self.nickname.size() <= opt_.maxNameBytes ? self.nickname : p.nickname;
  pl.props = self.props;
  pl.props.erase(kUserIdKey);
  for (auto it = pl.props.begin(); it != pl.props.end();)
    it = it->second.isNull() ? pl.props.erase(it) : std::next(it);
  std::string why;
  if (!CheckProps(pl.props, opt_.maxPlayerPropsBytes, why)) {
    Drop(&p, "player properties at join: " + why);
    pl.props.clear();
  }
  pl.verified = p.verified;
  pl.userId = p.userId;
  // The duplicate-device check reads this: it is the service's word, never the client's.
  pl.props[kUserIdKey] = p.verified ? p.userId : "Guest_" + std::to_string(pl.actor);
  pl.token = RandomToken(16);
  int actor = pl.actor;
  auto& ref = r.players[actor] = std::move(pl);
  p.room = &r;
  p.actor = actor;
  p.inLobby = false;
  if (r.master == 0) r.master = actor;
  SendJoined(p, r, ref, created);
  Broadcast(r, PlayerJoined{Wire(ref), false}, actor);
  LobbyDirty(r.appKey);
}

proto::PlayerW RoomServer::Wire(const PlayerRec& pl) const {
  return PlayerW{pl.actor, pl.nickname, pl.props, pl.inactive};
}

proto::RoomW RoomServer::Wire(const Room& r) const {
  RoomW w;
  w.name = r.name;
  w.maxPlayers = r.maxPlayers;
  w.open = r.open;
  w.visible = r.visible;
  w.props = r.props;
  w.lobbyKeys = r.lobbyKeys;
  w.playerTtl = r.ttl;
  for (auto& [a, pl] : r.players) w.players.push_back(Wire(pl));
  return w;
}

void RoomServer::SendJoined(Peer& p, Room& r, PlayerRec& pl, bool created) {
  RoomJoined j;
  j.created = created;
  j.room = Wire(r);
  j.localActor = pl.actor;
  j.master = r.master;
  j.rejoinToken = pl.token;
  j.nextViewSerial = pl.lastSerial + 1;
  SendTo(p.id, j);
  Replay(r, pl);
}

void RoomServer::Replay(Room& r, PlayerRec& to) {
  for (auto& [seq, rec] : r.buffer) {
    switch (rec.kind) {
      case RecKind::Creation: {
        auto it = r.objects.find(rec.viewId);
        if (it == r.objects.end()) break;
        const ObjRec& o = it->second;
        Instantiated m{o.creator, o.owners.empty() ? o.creator : o.owners[0], o.sentTime, o.tmpl, o.pos, o.rot,
                       o.group, o.data, o.ids};
        SendTo(to.peer, m);
        // Child views handed to someone else since.
        for (size_t i = 1; i < o.ids.size() && i < o.owners.size(); ++i)
          if (o.owners[i] != o.creator) SendTo(to.peer, OwnerChanged{o.ids[i], o.owners[i], o.creator});
        break;
      }
      case RecKind::Call:
        if (rec.othersOnly && rec.sender == to.actor) break;
        SendBytes(to.peer, rec.encoded, true);
        break;
      case RecKind::SceneOwner:
      case RecKind::SceneDestroy: SendBytes(to.peer, rec.encoded, true); break;
    }
  }
}

template <>
void RoomServer::Handle(Peer& p, CreateRoom& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::Create, Err::Refused, "already in a room"}), void();
  Room* r = CreateRoomFor(p, m.name, m.options, Op::Create);
  if (!r) return;
  AddPlayer(p, *r, m.self, true);
}

template <>
void RoomServer::Handle(Peer& p, JoinRoom& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::Join, Err::Refused, "already in a room"}), void();
  if (!CheckName(p, m.name, Op::Join)) return;
  Room* r = FindRoom(p.appKey, m.name);
  if (!r) return SendTo(p.id, OpFailed{Op::Join, Err::NotFound, "Game does not exist"}), void();
  if (!CanJoin(p, *r, Op::Join)) return;
  AddPlayer(p, *r, m.self, false);
}

RoomServer::Room* RoomServer::RandomRoomFor(const Peer& p) {
  Room* best = nullptr;
  for (auto& [key, r] : rooms_) {
    if (r->appKey != p.appKey || !r->visible || !r->open) continue;
    int limit = r->maxPlayers > 0 ? r->maxPlayers : opt_.maxPlayersPerRoom;
    if (int(r->players.size()) >= limit || r->nextActor > kMaxActor) continue;
    bool dup = false;
    if (p.verified)
      for (auto& [a, pl] : r->players)
        if (pl.verified && pl.userId == p.userId) dup = true;
    if (dup) continue;
    if (!best || r->order < best->order) best = r.get();  // the oldest room fills first
  }
  return best;
}

template <>
void RoomServer::Handle(Peer& p, JoinRandom& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::JoinRandom, Err::Refused, "already in a room"}), void();
  Room* best = RandomRoomFor(p);
  if (!best) return SendTo(p.id, OpFailed{Op::JoinRandom, Err::NoMatch, "No match found"}), void();
  AddPlayer(p, *best, m.self, false);
}

template <>
void RoomServer::Handle(Peer& p, JoinOrCreate& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::Join, Err::Refused, "already in a room"}), void();
  if (!CheckName(p, m.name, Op::Join)) return;
  if (Room* r = m.name.empty() ? nullptr : FindRoom(p.appKey, m.name)) {
    if (!CanJoin(p, *r, Op::Join)) return;
    AddPlayer(p, *r, m.self, false);
    return;
  }
  Room* r = CreateRoomFor(p, m.name, m.options, Op::Create);
  if (!r) return;
  AddPlayer(p, *r, m.self, true);
}

template <>
void RoomServer::Handle(Peer& p, JoinRandomOrCreate& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::JoinRandom, Err::Refused, "already in a room"}), void();
  if (Room* best = RandomRoomFor(p)) return AddPlayer(p, *best, m.self, false), void();
  Room* r = CreateRoomFor(p, "", RoomOptionsW{}, Op::Create);
  if (!r) return;
  AddPlayer(p, *r, m.self, true);
}

template <>
void RoomServer::Handle(Peer& p, Rejoin& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::Rejoin, Err::Refused, "already in a room"}), void();
  Room* r = FindRoom(p.appKey, m.name);
  if (!r) return SendTo(p.id, OpFailed{Op::Rejoin, Err::NotFound, "Game does not exist"}), void();
  auto it = r->players.find(m.actor);
  // The token proves the slot is this client's; the account must match too.
  if (it == r->players.end() || it->second.token != m.token || it->second.verified != p.verified ||
      it->second.userId != p.userId) {
    SendTo(p.id, OpFailed{Op::Rejoin, Err::NotFound, "No such player to rejoin as"});
    return Drop(&p, "a rejoin that did not match its slot");
  }
  PlayerRec& pl = it->second;
  if (!pl.inactive && pl.peer && pl.peer != p.id) {
    // The old link is still thought alive: the rejoin replaces it.
    auto old = peers_.find(pl.peer);
    if (old != peers_.end()) {
      old->second.room = nullptr;
      old->second.actor = 0;
      Kick(old->second, DisconnectCause::ServerLogic, "replaced by a rejoin");
    }
  }
  bool wasInactive = pl.inactive;
  pl.inactive = false;
  pl.peer = p.id;
  p.room = r;
  p.actor = pl.actor;
  p.inLobby = false;
  if (r->master == 0) {
    r->master = pl.actor;
  }
  SendJoined(p, *r, pl, false);
  if (wasInactive) {
    Broadcast(*r, PlayerJoined{Wire(pl), true}, pl.actor);
    if (r->master == pl.actor) Broadcast(*r, MasterChanged{pl.actor}, pl.actor);
  }
  LobbyDirty(r->appKey);
}

template <>
void RoomServer::Handle(Peer& p, LeaveRoom&) {
  if (!p.room) return Drop(&p, "leave without a room");
  Leave(p, true);
}

void RoomServer::Leave(Peer& p, bool tellPeer) {
  Room* r = p.room;
  int actor = p.actor;
  p.room = nullptr;
  p.actor = 0;
  if (tellPeer) SendTo(p.id, RoomLeft{});
  if (r) FinalLeave(*r, actor);
}

void RoomServer::BecomeInactive(Room& r, PlayerRec& pl) {
  pl.inactive = true;
  pl.inactiveSince = now_;
  pl.peer = 0;
  Broadcast(r, PlayerLeft{pl.actor, false}, pl.actor);
  if (r.master == pl.actor) PickMaster(r);
  LobbyDirty(r.appKey);
  RemoveRoomIfEmpty(r);
}

void RoomServer::FinalLeave(Room& r, int actor) {
  auto it = r.players.find(actor);
  if (it == r.players.end()) return;
  if (it->second.peer) {
    auto pit = peers_.find(it->second.peer);
    if (pit != peers_.end() && pit->second.room == &r) {
      pit->second.room = nullptr;
      pit->second.actor = 0;
    }
  }
  r.players.erase(it);
  // What the leaver owns goes from the buffer; scene views it held return to the room.
  std::vector<int32_t> gone;
  for (auto& [root, o] : r.objects)
    if (!o.owners.empty() && o.owners[0] == actor) gone.push_back(root);
  for (int32_t root : gone) RemoveObject(r, root);
  for (auto it2 = r.sceneOwners.begin(); it2 != r.sceneOwners.end();) {
    if (it2->second == actor) {
      if (auto rec = r.sceneOwnerRec.find(it2->first); rec != r.sceneOwnerRec.end()) {
        RemoveRecord(r, rec->second);
        r.sceneOwnerRec.erase(rec);
      }
      it2 = r.sceneOwners.erase(it2);
    } else {
      ++it2;
    }
  }
  Broadcast(r, PlayerLeft{actor, true}, -1);
  if (r.master == actor) PickMaster(r);
  LobbyDirty(r.appKey);
  RemoveRoomIfEmpty(r);
}

void RoomServer::PickMaster(Room& r) {
  int best = 0;
  for (auto& [a, pl] : r.players)
    if (!pl.inactive) {
      best = a;
      break;
    }
  r.master = best;
  if (best) Broadcast(r, MasterChanged{best}, -1);
}

void RoomServer::RemoveRoomIfEmpty(Room& r) {
  bool anyActive = false;
  for (auto& [a, pl] : r.players)
    if (!pl.inactive) anyActive = true;
  // With an endless time-to-live a room of inactive players has nobody left to wait for.
  bool keep = !r.players.empty() && (anyActive || r.ttl > 0);
  if (keep) return;
  std::string appKey = r.appKey;
  for (auto& [id, p] : peers_)
    if (p.room == &r) {
      p.room = nullptr;
      p.actor = 0;
    }
  rooms_.erase({r.appKey, r.name});
  LobbyDirty(appKey);
}

// ---- handlers: properties ---------------------------------------------------------------

static bool Matches(const Props& current, const Props& expected) {
  for (auto& [k, v] : expected) {
    const Value* cur = Find(current, k);
    if (v.isNull() ? cur != nullptr : (!cur || *cur != v)) return false;
  }
  return true;
}

static void Apply(Props& target, const Props& changes) {
  for (auto& [k, v] : changes) {
    if (v.isNull())
      target.erase(k);
    else
      target[k] = v;
  }
}

template <class M>
bool RoomServer::ApplyPropsChange(Peer& p, Props& target, const M& m, size_t limit, const std::string& what) {
  if (m.hasExpected && !Matches(target, m.expected)) {
    SendTo(p.id, PropsResult{m.req, false, "the expected values did not match"});
    return false;
  }
  Props next = target;
  Apply(next, m.props);
  if (PropsBytes(next) > limit) {
    SendTo(p.id, PropsResult{m.req, false, "the " + what + " properties would be too large"});
    Drop(&p, what + " properties would grow too large");
    return false;
  }
  target = std::move(next);
  return true;
}


template <>
void RoomServer::Handle(Peer& p, SetRoomProps& m) {
  if (!p.room) {
    SendTo(p.id, PropsResult{m.req, false, "not in a room"});
    return Drop(&p, "room properties outside a room");
  }
  Room& r = *p.room;
  std::string why;
  if (!CheckProps(m.props, opt_.maxRoomPropsBytes, why) || !CheckProps(m.expected, opt_.maxRoomPropsBytes, why)) {
    SendTo(p.id, PropsResult{m.req, false, why});
    return Drop(&p, "room properties: " + why);
  }
  if (p.actor != r.master)
    for (auto& [k, v] : m.props)
      if (opt_.masterOnlyRoomKeys.count(k)) {
        SendTo(p.id, PropsResult{m.req, false, "only the master client may set '" + k + "'"});
        return Drop(&p, "room property '" + k + "' is the master's");
      }
  if (!ApplyPropsChange(p, r.props, m, opt_.maxRoomPropsBytes, "room")) return;
  bool listed = false;
  for (auto& [k, v] : m.props)
    if (std::find(r.lobbyKeys.begin(), r.lobbyKeys.end(), k) != r.lobbyKeys.end()) listed = true;
  if (listed) LobbyDirty(r.appKey);
  Broadcast(r, RoomPropsChanged{p.actor, m.props}, -1);
  SendTo(p.id, PropsResult{m.req, true, ""});
}

template <>
void RoomServer::Handle(Peer& p, SetPlayerProps& m) {
  if (!p.room) {
    SendTo(p.id, PropsResult{m.req, false, "not in a room"});
    return Drop(&p, "player properties outside a room");
  }
  Room& r = *p.room;
  PlayerRec& pl = r.players[p.actor];
  std::string why;
  if (m.props.count(kUserIdKey)) why = "'" + kUserIdKey + "' is set by the service";
  if (why.empty()) CheckProps(m.props, opt_.maxPlayerPropsBytes, why);
  if (why.empty()) CheckProps(m.expected, opt_.maxPlayerPropsBytes, why);
  if (!why.empty()) {
    SendTo(p.id, PropsResult{m.req, false, why});
    return Drop(&p, "player properties: " + why);
  }
  if (!ApplyPropsChange(p, pl.props, m, opt_.maxPlayerPropsBytes, "player")) return;
  Broadcast(r, PlayerPropsChanged{p.actor, m.props, false, ""}, -1);
  SendTo(p.id, PropsResult{m.req, true, ""});
}

template <>
void RoomServer::Handle(Peer& p, SetRoomFlags& m) {
  if (!p.room) return Drop(&p, "room flags outside a room");
  Room& r = *p.room;
  if (p.actor != r.master) return Refuse(p, "only the master client may open, close, show or hide the room");
  if (m.setOpen) r.open = m.open;
  if (m.setVisible) r.visible = m.visible;
  Broadcast(r, RoomFlagsChanged{r.open, r.visible}, -1);
  LobbyDirty(r.appKey);
}

template <>
void RoomServer::Handle(Peer& p, SetNickname& m) {
  if (m.nickname.size() > opt_.maxNameBytes) return Drop(&p, "a nickname is too long");
  p.nickname = m.nickname;
  if (!p.room) return;
  Room& r = *p.room;
  r.players[p.actor].nickname = m.nickname;
  Broadcast(r, PlayerPropsChanged{p.actor, {}, true, m.nickname}, -1);
}

// ---- handlers: objects and calls ------------------------------------------------------------

bool RoomServer::ViewKnown(Room& r, int32_t id) const {
  if (id <= 0) return false;
  if (id < kIdsPerActor) return !r.destroyedSceneViews.count(id);
  return r.viewRoot.count(id) > 0;
}

int RoomServer::OwnerOf(Room& r, int32_t id) const {
  if (id < kIdsPerActor) {
    auto it = r.sceneOwners.find(id);
    return it == r.sceneOwners.end() ? 0 : it->second;
  }
  auto root = r.viewRoot.find(id);
  if (root == r.viewRoot.end()) return 0;
  const ObjRec& o = r.objects.at(root->second);
  for (size_t i = 0; i < o.ids.size(); ++i)
    if (o.ids[i] == id) return o.owners[i];
  return 0;
}

uint64_t RoomServer::AddRecord(Room& r, BufRec rec) {
  uint64_t seq = r.nextSeq++;
  if (rec.kind == RecKind::Call) r.callsByView[rec.viewId].push_back(seq);
  r.buffer.emplace(seq, std::move(rec));
  TrimBuffer(r);
  return seq;
}

void RoomServer::RemoveRecord(Room& r, uint64_t seq) {
  auto it = r.buffer.find(seq);
  if (it == r.buffer.end()) return;
  if (it->second.kind == RecKind::Call) {
    auto cv = r.callsByView.find(it->second.viewId);
    if (cv != r.callsByView.end()) {
      std::erase(cv->second, seq);
      if (cv->second.empty()) r.callsByView.erase(cv);
    }
  }
  r.buffer.erase(it);
}

void RoomServer::RemoveCallsOf(Room& r, int32_t viewId) {
  auto cv = r.callsByView.find(viewId);
  if (cv == r.callsByView.end()) return;
  for (uint64_t seq : cv->second) r.buffer.erase(seq);
  r.callsByView.erase(cv);
}

void RoomServer::RemoveObject(Room& r, int32_t root) {
  auto it = r.objects.find(root);
  if (it == r.objects.end()) return;
  for (int32_t id : it->second.ids) {
    RemoveCallsOf(r, id);
    r.viewRoot.erase(id);
  }
  r.buffer.erase(it->second.seq);
  r.objects.erase(it);
}

void RoomServer::TrimBuffer(Room& r) {
  // The oldest calls go first; creations stay (their count has its own bound).
  while (r.buffer.size() > opt_.maxBufferedPerRoom) {
    auto it = std::find_if(r.buffer.begin(), r.buffer.end(), [](auto& e) { return e.second.kind == RecKind::Call; });
    if (it == r.buffer.end()) break;
    log_->Warning("roomserver: room '" + r.name + "' buffer is full; its oldest buffered call goes");
    RemoveRecord(r, it->first);
  }
}

template <>
void RoomServer::Handle(Peer& p, Instantiate& m) {
  if (!p.room) return Drop(&p, "instantiate outside a room");
  Room& r = *p.room;
  PlayerRec& pl = r.players[p.actor];
  if (m.tmpl.empty() || m.tmpl.size() > opt_.maxNameBytes) return Refuse(p, "instantiate with a bad template name");
  if (m.ids.empty() || m.ids.size() > opt_.maxViewsPerObject) return Refuse(p, "instantiate with a bad number of views");
  if (r.objects.size() >= opt_.maxObjectsPerRoom) return Refuse(p, "the room holds too many networked objects");
  // Ids come from the sender's own range, each new and rising: none is ever reused in a room.
  int32_t last = pl.lastSerial;
  for (int32_t id : m.ids) {
    if (id <= 0 || ActorOfViewId(id) != p.actor) return Refuse(p, "view id " + std::to_string(id) + " is not the sender's");
    int32_t serial = id % kIdsPerActor;
    if (serial <= last) return Refuse(p, "view id " + std::to_string(id) + " was used before");
    last = serial;
  }
  pl.lastSerial = last;
  ObjRec o;
  o.root = m.ids[0];
  o.creator = p.actor;
  o.sentTime = now_;
  o.tmpl = m.tmpl;
  o.pos = m.pos;
  o.rot = m.rot;
  o.group = m.group;
  o.data = m.data;
  o.ids = m.ids;
  o.owners.assign(m.ids.size(), p.actor);
  for (int32_t id : m.ids) r.viewRoot[id] = o.root;
  Instantiated out{o.creator, o.creator, o.sentTime, o.tmpl, o.pos, o.rot, o.group, o.data, o.ids};
  o.seq = AddRecord(r, BufRec{RecKind::Creation, o.root, "", p.actor, false, {}});
  r.objects[o.root] = std::move(o);
  Broadcast(r, out, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, Destroy& m) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "destroy of unknown view " + std::to_string(m.viewId));
  if (Controller(r, OwnerOf(r, m.viewId)) != p.actor)
    return Refuse(p, "only the owner may destroy view " + std::to_string(m.viewId));
  if (m.viewId < kIdsPerActor) {
    RemoveCallsOf(r, m.viewId);
    if (auto rec = r.sceneOwnerRec.find(m.viewId); rec != r.sceneOwnerRec.end()) {
      RemoveRecord(r, rec->second);
      r.sceneOwnerRec.erase(rec);
    }
    r.sceneOwners.erase(m.viewId);
    r.destroyedSceneViews.insert(m.viewId);
    Destroyed d{p.actor, m.viewId};
    AddRecord(r, BufRec{RecKind::SceneDestroy, m.viewId, "", p.actor, false, Encode(d)});
    Broadcast(r, d, p.actor);
    return;
  }
  int32_t root = r.viewRoot.at(m.viewId);
  if (root != m.viewId) return Refuse(p, "destroy names an object by its first view");
  RemoveObject(r, root);
  Broadcast(r, Destroyed{p.actor, root}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, DestroyPlayerObjects& m) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (m.actor != p.actor && p.actor != r.master) return Refuse(p, "only the master may destroy another player's objects");
  std::vector<int32_t> gone;
  for (auto& [root, o] : r.objects)
    if (!o.owners.empty() && o.owners[0] == m.actor) gone.push_back(root);
  for (int32_t root : gone) RemoveObject(r, root);
  Broadcast(r, PlayerObjectsDestroyed{p.actor, m.actor}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, DestroyAll&) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (p.actor != r.master) return Refuse(p, "only the master may destroy everything in the room");
  // Creations and calls go; who holds which scene view, and which are gone, stays true.
  r.objects.clear();
  r.viewRoot.clear();
  r.callsByView.clear();
  for (auto it = r.buffer.begin(); it != r.buffer.end();)
    it = (it->second.kind == RecKind::Creation || it->second.kind == RecKind::Call) ? r.buffer.erase(it) : std::next(it);
  Broadcast(r, AllDestroyed{p.actor}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, Rpc& m) {
  if (!p.room) return Drop(&p, "a call outside a room");
  Room& r = *p.room;
  if (m.method.empty() || m.method.size() > opt_.maxNameBytes) return Drop(&p, "a call with a bad method name");
  if (m.args.size() > opt_.maxCallArgs) return Drop(&p, "a call with too many arguments");
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "call '" + m.method + "' to unknown view " + std::to_string(m.viewId));
  RpcCall out{p.actor, now_, m.viewId, m.method, m.args};
  Bytes b;
  std::string err;
  if (!Encode(out, b, &err, opt_.limits)) return Drop(&p, "call: " + err);
  if (m.target == Target::Player) {
    auto it = r.players.find(m.toActor);
    if (it == r.players.end() || it->second.inactive) return Drop(&p, "call '" + m.method + "' to a player not in the room");
    SendBytes(it->second.peer, b, true);
    return;
  }
  // A call to all already ran on its sender.
  BroadcastBytes(r, b, p.actor, true);
  if (!IsBuffered(m.target)) return;
  if (m.buffering == Buffering::ReplaceLatest) {
    auto cv = r.callsByView.find(m.viewId);
    if (cv != r.callsByView.end()) {
      std::vector<uint64_t> same;
      for (uint64_t seq : cv->second)
        if (r.buffer.at(seq).method == m.method) same.push_back(seq);
      for (uint64_t seq : same) RemoveRecord(r, seq);
    }
  }
  AddRecord(r, BufRec{RecKind::Call, m.viewId, m.method, p.actor, m.target == Target::OthersBuffered, std::move(b)});
  auto cv = r.callsByView.find(m.viewId);
  if (cv != r.callsByView.end() && cv->second.size() > opt_.maxBufferedCallsPerView) {
    log_->Warning("roomserver: view " + std::to_string(m.viewId) + " has too many buffered calls; the oldest goes");
    RemoveRecord(r, cv->second.front());
  }
}

template <>
void RoomServer::Handle(Peer& p, Stream& m) {
  if (!p.room) return Drop(&p, "a stream outside a room");
  Room& r = *p.room;
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "stream to unknown view " + std::to_string(m.viewId));
  if (Controller(r, OwnerOf(r, m.viewId)) != p.actor)
    return Drop(&p, "stream of view " + std::to_string(m.viewId) + " from a player who does not own it");
  Broadcast(r, StreamData{p.actor, now_, m.viewId, m.seq, std::move(m.frames)}, p.actor, false);
}

template <>
void RoomServer::Handle(Peer& p, RaiseEvent& m) {
  if (!p.room) return Drop(&p, "an event outside a room");
  Room& r = *p.room;
  EventData out{p.actor, m.code, std::move(m.content)};
  switch (m.to) {
    case EventTo::All: Broadcast(r, out, -1, m.reliable); break;
    case EventTo::Others: Broadcast(r, out, p.actor, m.reliable); break;
    case EventTo::MasterOnly: {
      auto it = r.players.find(r.master);
      if (it != r.players.end() && it->second.peer) SendTo(it->second.peer, out, m.reliable);
      break;
    }
  }
}

template <>
void RoomServer::Handle(Peer& p, TransferOwnership& m) {
  if (!p.room) return Drop(&p, "a transfer outside a room");
  Room& r = *p.room;
  auto refuse = [&](const std::string& why) {
    Drop(&p, why);
    SendTo(p.id, OwnershipRefused{m.viewId, p.actor, why});
  };
  if (!ViewKnown(r, m.viewId)) return refuse("transfer of unknown view " + std::to_string(m.viewId));
  int prev = OwnerOf(r, m.viewId);
  if (Controller(r, prev) != p.actor) return refuse("only the owner may hand over view " + std::to_string(m.viewId));
  auto to = r.players.find(m.newOwner);
  if (to == r.players.end() || to->second.inactive)
    return refuse("view " + std::to_string(m.viewId) + " cannot go to a player who is not in the room");
  if (m.viewId < kIdsPerActor) {
    r.sceneOwners[m.viewId] = m.newOwner;
    if (auto rec = r.sceneOwnerRec.find(m.viewId); rec != r.sceneOwnerRec.end()) RemoveRecord(r, rec->second);
    r.sceneOwnerRec[m.viewId] =
        AddRecord(r, BufRec{RecKind::SceneOwner, m.viewId, "", p.actor, false, Encode(OwnerChanged{m.viewId, m.newOwner, prev})});
  } else {
    ObjRec& o = r.objects.at(r.viewRoot.at(m.viewId));
    for (size_t i = 0; i < o.ids.size(); ++i)
      if (o.ids[i] == m.viewId) o.owners[i] = m.newOwner;
  }
  Broadcast(r, OwnerChanged{m.viewId, m.newOwner, prev}, -1);
}

// Server messages from a client are refused before dispatch; these never run.
#define NET_SERVER_ONLY(T) \
  template <>              \
  void RoomServer::Handle(Peer& p, proto::T&) { Drop(&p, #T " from a client"); }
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
#undef NET_SERVER_ONLY

void RoomServer::Dispatch(Peer& p, Message& m) {
  std::visit([&](auto& msg) { Handle(p, msg); }, m);
}

}  // namespace net
