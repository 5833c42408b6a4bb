// Rooms: creation, the one join path, rejoin, leaving and the master.
#include "platform/net/RoomServer.h"

#include <algorithm>

#include "platform/net/RoomServerParts.h"

namespace net {

using namespace proto;

// ---- handlers: rooms ------------------------------------------------------------------

RoomServer::Room* RoomServer::FindRoom(const std::string& appKey, const std::string& name) {
  // The app key is part of the map key, so two apps can each have a room of the same name.
  auto it = rooms_.find({appKey, name});
  return it == rooms_.end() ? nullptr : it->second.get();
}

// Sends the failure reply itself, so a caller only has to return. An empty name is left to the
// callers: CreateRoomFor generates one and Join finds no room for it.
bool RoomServer::CheckName(Peer& p, const std::string& name, Op op) {
  if (name.size() > opt_.maxNameBytes || HasControlChars(name)) {
    SendTo(p.id, OpFailed{op, Err::BadName, "The room name is not allowed."});
    return false;
  }
  return true;
}

// Writes to why only on failure. SetPlayerProps relies on that and looks at why instead of the
// return value.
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
      // Six bytes become twelve hex digits, high half first: a byte of 0x3F adds "3f". The loop
      // draws again while the name is taken under this app key.
      Bytes t = NameBytes(6);
      static const char* hex = "0123456789abcdef";
      name = "room-";
      for (uint8_t c : t) {
        name += hex[c >> 4];
        name += hex[c & 15];
      }
      // Counts each draw, also one that is thrown away because the name was taken.
      ++generatedNames_;
    } while (FindRoom(p.appKey, name));
  }
  if (!CheckName(p, name, op)) return nullptr;
  if (FindRoom(p.appKey, name)) {
    SendTo(p.id, OpFailed{op, Err::NameTaken, "A game with the specified id already exist."});
    return nullptr;
  }
  std::string why;
  // The listed size is measured only when CheckProps passed; otherwise why already holds its
  // reason.
  if (CheckProps(o.props, opt_.maxRoomPropsBytes, why) && ListedBytes(o.props, o.lobbyKeys) > opt_.maxListedPropsBytes)
    why = "the listed properties are too large";
  if (!why.empty() || o.lobbyKeys.size() > opt_.maxLobbyKeys) {
    SendTo(p.id, OpFailed{op, Err::Refused, why.empty() ? "too many listed keys" : why});
    Drop(&p, "create with bad options: " + why);
    return nullptr;
  }
  // The bounds are given by position: calls per key, records, bytes of the room, bytes of one
  // sender. All four are plain numbers, so two in the wrong order would still compile.
  auto r = std::make_unique<Room>(RoomBufferBounds{opt_.maxBufferedCallsPerView, opt_.maxBufferedPerRoom,
                                                   opt_.maxBufferedBytesPerRoom, opt_.maxBufferedBytesPerPlayer});
  r->name = name;
  r->appKey = p.appKey;
  // A negative request becomes 0, which CanJoin and RandomRoomFor read as the server's own cap.
  r->maxPlayers = std::clamp(o.maxPlayers, 0, opt_.maxPlayersPerRoom);
  r->open = o.open;
  r->visible = o.visible;
  r->props = o.props;
  // Null values are not stored, because Matches takes an expected null to mean that the key is
  // absent, and a stored null would fail that test.
  for (auto it = r->props.begin(); it != r->props.end();)
    it = it->second.isNull() ? r->props.erase(it) : std::next(it);
  r->lobbyKeys = o.lobbyKeys;
  // A client's time-to-live (negative: endless) is held to the server's cap, so a room
  // whose players all vanished goes in the end.
  r->ttl = o.playerTtl;
  // Zero passes through unchanged. It makes OnDisconnect treat a lost link as a final leave.
  if (r->ttl < 0 || r->ttl > opt_.maxPlayerTtl) {
    log_->Warning("roomserver: room '" + name + "' asked for a player time-to-live of " + std::to_string(o.playerTtl) +
                  " s; it gets the cap of " + std::to_string(opt_.maxPlayerTtl) + " s");
    r->ttl = opt_.maxPlayerTtl;
  }
  // A growing creation number. The room list is sorted by it, and a random join picks the lowest.
  r->order = ++roomOrder_;
  // Taken before the move empties r. The map owns the room; peers hold this plain pointer until
  // they leave or RemoveRoomIfEmpty clears it.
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
  // Inactive players count too, so a seat held for a rejoin is not given away: at a limit of 4,
  // three active players and one inactive make the room full.
  if (int(r.players.size()) >= limit) {
    SendTo(p.id, OpFailed{op, Err::Full, "Game full"});
    return false;
  }
  // Guests are not compared. Inactive seats are, so a verified player whose link dropped has to
  // come back through Rejoin while the seat is held.
  if (p.verified)
    for (auto& [a, pl] : r.players)
      if (pl.verified && pl.userId == p.userId) {
        SendTo(p.id, OpFailed{op, Err::DuplicateUser, "This account is already in the room."});
        return false;
      }
  // Actor numbers are not reused within a room, so a long-lived room can run out of them with
  // seats still free.
  if (r.nextActor > kMaxActor) {
    SendTo(p.id, OpFailed{op, Err::Full, "Game full"});
    return false;
  }
  return true;
}

// Seats the peer without testing for space, so the caller must have done that through CanJoin or
// RandomRoomFor. Bad details do not stop the join: a bad name falls back to the one from the
// hello, and bad properties to an empty set.
void RoomServer::AddPlayer(Peer& p, Room& r, const PlayerInit& self, bool created) {
  PlayerRec pl;
  pl.actor = r.nextActor++;
  pl.peer = p.id;
  bool nameOk = self.nickname.size() <= opt_.maxNameBytes && !HasControlChars(self.nickname);
  if (!nameOk) Drop(&p, "a network name at join that is too long or holds control characters; the hello's stays");
  pl.nickname = nameOk ? self.nickname : p.nickname;
  pl.props = self.props;
  // Taken out before the size checks; the server writes its own value for this key further down.
  pl.props.erase(kUserIdKey);
  for (auto it = pl.props.begin(); it != pl.props.end();)
    it = it->second.isNull() ? pl.props.erase(it) : std::next(it);
  std::string why;
  if (!CheckProps(pl.props, opt_.maxPlayerPropsBytes, why)) {
    Drop(&p, "player properties at join: " + why);
    pl.props.clear();
  } else if (r.playerPropsBytes + PropsBytes(pl.props) > opt_.maxRoomPlayerPropsBytes) {
    Drop(&p, "player properties at join: the room holds too many player properties");
    pl.props.clear();
  }
  pl.verified = p.verified;
  pl.userId = p.userId;
  // The duplicate-device check reads this: it is the service's word, never the client's.
  pl.props[kUserIdKey] = p.verified ? p.userId : "Guest_" + std::to_string(pl.actor);
  // Measured after the user id is in, so that the room's total grows by the same amount that
  // FinalLeave later takes off.
  pl.propsBytes = PropsBytes(pl.props);
  r.playerPropsBytes += pl.propsBytes;
  pl.token = RandomToken(kRejoinTokenBytes);
  // Copied out first, because pl is moved into the map on the next line.
  int actor = pl.actor;
  auto& ref = r.players[actor] = std::move(pl);
  p.room = &r;
  p.actor = actor;
  p.inLobby = false;
  // PickMaster leaves 0 when nobody is active, and the next player to arrive takes over. This has
  // to come before SendJoined, whose snapshot names the master.
  if (r.master == 0) r.master = actor;
  SendJoined(p, r, ref, created);
  // Leaves out the new player, whose own snapshot already lists it.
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
  // Inactive players are listed as well, with the flag set in their entry.
  for (auto& [a, pl] : r.players) w.players.push_back(Wire(pl));
  return w;
}

// Serves a first join and a rejoin alike. The seat's token must be set before the call, since this
// is how the client learns it.
void RoomServer::SendJoined(Peer& p, Room& r, PlayerRec& pl, bool created) {
  RoomJoined j;
  j.created = created;
  j.room = Wire(r);
  j.localActor = pl.actor;
  j.master = r.master;
  j.rejoinToken = pl.token;
  // A seat whose last serial is 41 is told 42. A rejoin keeps the seat's record, so the numbering
  // carries on.
  j.nextViewSerial = pl.lastSerial + 1;
  SendTo(p.id, j);
  Replay(r, pl);
}

// Applies the tests of CanJoin without sending replies, as Join answers with a single NoMatch.
// Join does not call CanJoin for a random pick, so a new condition there is needed here too.
// Hidden rooms are skipped, although they can still be joined by name.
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

// Every way into a room: by name, at random, or by creating one when allowed.
void RoomServer::Join(Peer& p, const JoinRequest& q) {
  // SendTo returns a bool; the comma and void() let its call stand in the return of a void
  // function.
  if (p.room) return SendTo(p.id, OpFailed{q.op, Err::Refused, "already in a room"}), void();
  Room* r = nullptr;
  if (q.random) {
    r = RandomRoomFor(p);
  } else if (q.byName) {
    if (!CheckName(p, q.name, q.op)) return;
    // An empty name matches no room. A plain join then ends in NotFound, while JoinOrCreate goes
    // on to make a room with a generated name.
    r = q.name.empty() ? nullptr : FindRoom(p.appKey, q.name);
    // CanJoin has already replied. A room that exists but is full or closed ends the request here,
    // even when creating is allowed.
    if (r && !CanJoin(p, *r, q.op)) return;
  }
  if (r) return AddPlayer(p, *r, q.self, false);
  if (!q.create) {
    if (q.random) return SendTo(p.id, OpFailed{q.op, Err::NoMatch, "No match found"}), void();
    return SendTo(p.id, OpFailed{q.op, Err::NotFound, "Game does not exist"}), void();
  }
  // From here a failure is reported as Op::Create, also when the request was a join that may
  // create.
  r = CreateRoomFor(p, q.random ? std::string() : q.name, *q.create, Op::Create);
  if (r) AddPlayer(p, *r, q.self, true);
}

template <>
void RoomServer::Handle(Peer& p, CreateRoom& m) {
  // Neither by name nor at random, so Join skips the lookup and CreateRoomFor turns down a name
  // that is taken.
  Join(p, JoinRequest{Op::Create, m.name, false, false, &m.options, m.self});
}

template <>
void RoomServer::Handle(Peer& p, JoinRoom& m) {
  Join(p, JoinRequest{Op::Join, m.name, true, false, nullptr, m.self});
}

template <>
void RoomServer::Handle(Peer& p, JoinRandom& m) {
  Join(p, JoinRequest{Op::JoinRandom, "", false, true, nullptr, m.self});
}

template <>
void RoomServer::Handle(Peer& p, JoinOrCreate& m) {
  Join(p, JoinRequest{Op::Join, m.name, true, false, &m.options, m.self});
}

template <>
void RoomServer::Handle(Peer& p, JoinRandomOrCreate& m) {
  // JoinRequest holds the options by pointer, so they have to outlive the call. One shared object
  // serves all requests.
  static const RoomOptionsW kDefaults;
  Join(p, JoinRequest{Op::JoinRandom, "", false, true, &kDefaults, m.self});
}

template <>
void RoomServer::Handle(Peer& p, Rejoin& m) {
  if (p.room) return SendTo(p.id, OpFailed{Op::Rejoin, Err::Refused, "already in a room"}), void();
  Room* r = FindRoom(p.appKey, m.name);
  if (!r) return SendTo(p.id, OpFailed{Op::Rejoin, Err::NotFound, "Game does not exist"}), void();
  // An expired seat can still be in the list until the next Sweep, so the time is tested here as
  // well.
  auto it = r->players.find(m.actor);
  // Only a seat whose player dropped and is still awaited, with its token and its account.
  bool ok = it != r->players.end() && it->second.inactive && now_ - it->second.inactiveSince < r->ttl &&
            TokensEqual(it->second.token, m.token) && it->second.verified == p.verified &&
            it->second.userId == p.userId;
  if (!ok) {
    // A wrong token, another account, a seat in use and an expired one all get this same reply.
    SendTo(p.id, OpFailed{Op::Rejoin, Err::NotFound, "No such player to rejoin as"});
    return Drop(&p, "a rejoin that did not match a dropped seat");
  }
  PlayerRec& pl = it->second;
  pl.inactive = false;
  pl.peer = p.id;
  pl.token = RandomToken(kRejoinTokenBytes);  // a token serves one rejoin
  p.room = r;
  p.actor = pl.actor;
  p.inLobby = false;
  if (r->master == 0) r->master = pl.actor;
  SendJoined(p, *r, pl, false);
  Broadcast(*r, PlayerJoined{Wire(pl), true}, pl.actor);
  if (r->master == pl.actor) Broadcast(*r, MasterChanged{pl.actor}, pl.actor);
  LobbyDirty(r->appKey);
}

template <>
void RoomServer::Handle(Peer& p, LeaveRoom&) {
  if (!p.room) return Drop(&p, "leave without a room");
  Leave(p, true);
}

// The peer is unlinked before FinalLeave, which may destroy the room.
void RoomServer::Leave(Peer& p, bool tellPeer) {
  Room* r = p.room;
  int actor = p.actor;
  p.room = nullptr;
  p.actor = 0;
  if (tellPeer) SendTo(p.id, RoomLeft{});
  if (r) FinalLeave(*r, actor);
}

void RoomServer::BecomeInactive(Room& r, PlayerRec& pl) {
  // Set before PickMaster runs, which skips inactive players. The seat keeps its token, properties
  // and objects for a rejoin.
  pl.inactive = true;
  pl.inactiveSince = now_;
  pl.peer = 0;
  Broadcast(r, PlayerLeft{pl.actor, false}, pl.actor);
  if (r.master == pl.actor) PickMaster(r);
  LobbyDirty(r.appKey);
  // May destroy the room and pl with it, so nothing may touch either after this.
  RemoveRoomIfEmpty(r);
}

void RoomServer::FinalLeave(Room& r, int actor) {
  auto it = r.players.find(actor);
  if (it == r.players.end()) return;
  // Leave has already unlinked its peer; a call straight from OnDisconnect has not.
  if (it->second.peer) {
    auto pit = peers_.find(it->second.peer);
    if (pit != peers_.end() && pit->second.room == &r) {
      pit->second.room = nullptr;
      pit->second.actor = 0;
    }
  }
  // Held to the total, so that the subtraction cannot go below zero.
  r.playerPropsBytes -= std::min(r.playerPropsBytes, it->second.propsBytes);
  // Erased before the broadcasts, so the leaver is not sent them and PickMaster cannot choose it
  // again.
  r.players.erase(it);
  // What the leaver owns goes from the buffer; scene views it held return to the room.
  for (int32_t root : r.views.ObjectsOf(actor)) RemoveObject(r, root);
  r.views.ReleaseSceneViewsOf(actor);
  Broadcast(r, PlayerLeft{actor, true}, -1);
  if (r.master == actor) PickMaster(r);
  LobbyDirty(r.appKey);
  RemoveRoomIfEmpty(r);
}

// Takes the first active player in the order of r.players. With nobody active the master becomes 0
// and nothing is sent.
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

// A room with only inactive players lives on while its time-to-live is above zero, until Sweep has
// expired the last seat.
void RoomServer::RemoveRoomIfEmpty(Room& r) {
  bool anyActive = false;
  for (auto& [a, pl] : r.players)
    if (!pl.inactive) anyActive = true;
  // With an endless time-to-live a room of inactive players has nobody left to wait for.
  bool keep = !r.players.empty() && (anyActive || r.ttl > 0);
  if (keep) return;
  // Copied out, because LobbyDirty needs it after the erase has destroyed r.
  std::string appKey = r.appKey;
  // Peers point at the room directly, so links that are left must be cleared before it goes.
  for (auto& [id, p] : peers_)
    if (p.room == &r) {
      p.room = nullptr;
      p.actor = 0;
    }
  rooms_.erase({r.appKey, r.name});
  LobbyDirty(appKey);
}


}  // namespace net
