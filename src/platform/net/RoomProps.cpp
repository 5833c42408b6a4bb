// Room and player properties, flags and nicknames.
#include "platform/net/RoomServer.h"

#include <algorithm>

#include "platform/net/RoomServerParts.h"

namespace net {

using namespace proto;

// ---- handlers: properties ---------------------------------------------------------------

static bool Matches(const Props& current, const Props& expected) {
  // An expected null demands that the key is absent; another value demands that it is there and
  // equal. If two players both set "owner" and expect null, the first succeeds and the second
  // finds the key taken. Keys that are not named in expected do not matter.
  for (auto& [k, v] : expected) {
    const Value* cur = Find(current, k);
    if (v.isNull() ? cur != nullptr : (!cur || *cur != v)) return false;
  }
  return true;
}

// Sends the failure reply itself and then leaves target as it was. On success the caller still has
// to broadcast the change and send the result. A failed match is only answered, while a size
// failure is also logged through Drop.
template <class M>
bool RoomServer::ApplyPropsChange(Peer& p, Props& target, const M& m, size_t limit, const std::string& what,
                                  const FitCheck& fits) {
  if (m.hasExpected && !Matches(target, m.expected)) {
    SendTo(p.id, PropsResult{m.req, false, "the expected values did not match"});
    return false;
  }
  // Worked out on a copy, since the size is known only after the change is applied.
  Props next = target;
  ApplyPropChanges(next, m.props);
  size_t bytes = PropsBytes(next);
  // The caller's own test runs only when the plain size limit holds.
  std::string why = bytes > limit ? "the " + what + " properties would be too large" : fits(next, bytes);
  if (!why.empty()) {
    SendTo(p.id, PropsResult{m.req, false, why});
    Drop(&p, what + " properties: " + why);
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
  // One master-only key refuses the whole request, so a change is not applied in part.
  if (p.actor != r.master)
    for (auto& [k, v] : m.props)
      if (opt_.masterOnlyRoomKeys.count(k)) {
        SendTo(p.id, PropsResult{m.req, false, "only the master client may set '" + k + "'"});
        return Drop(&p, "room property '" + k + "' is the master's");
      }
  // What the lobby shows of a room is bounded, so that the room list always fits in one message.
  auto listedFits = [&](const Props& next, size_t) {
    return ListedBytes(next, r.lobbyKeys) > opt_.maxListedPropsBytes ? std::string("the listed properties would be too large")
                                                                     : std::string();
  };
  if (!ApplyPropsChange(p, r.props, m, opt_.maxRoomPropsBytes, "room", listedFits)) return;
  bool listed = false;
  for (auto& [k, v] : m.props)
    if (std::find(r.lobbyKeys.begin(), r.lobbyKeys.end(), k) != r.lobbyKeys.end()) listed = true;
  // A change to keys the lobby does not list causes no new room list.
  if (listed) LobbyDirty(r.appKey);
  // Carries the change rather than the full set, and goes to the sender too, ahead of its result.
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
  // CheckProps leaves why empty on success, so why alone carries the verdict through these steps.
  if (why.empty()) CheckProps(m.props, opt_.maxPlayerPropsBytes, why);
  if (why.empty()) CheckProps(m.expected, opt_.maxPlayerPropsBytes, why);
  if (!why.empty()) {
    SendTo(p.id, PropsResult{m.req, false, why});
    return Drop(&p, "player properties: " + why);
  }
  // All players' properties of a room together are bounded, so that a join snapshot always fits.
  size_t before = pl.propsBytes;
  auto roomFits = [&](const Props&, size_t bytes) {
    // The player's old size comes off before the new one is added: with 1000 bytes in the room,
    // 200 of them this player's, a change to 300 is weighed as 1100.
    return r.playerPropsBytes - before + bytes > opt_.maxRoomPlayerPropsBytes
               ? std::string("the room holds too many player properties")
               : std::string();
  };
  if (!ApplyPropsChange(p, pl.props, m, opt_.maxPlayerPropsBytes, "player", roomFits)) return;
  // Both counts have to move together, because FinalLeave takes propsBytes off the room's total.
  pl.propsBytes = PropsBytes(pl.props);
  r.playerPropsBytes = r.playerPropsBytes - before + pl.propsBytes;
  Broadcast(r, PlayerPropsChanged{p.actor, m.props, false, ""}, -1);
  SendTo(p.id, PropsResult{m.req, true, ""});
}

template <>
void RoomServer::Handle(Peer& p, SetRoomFlags& m) {
  if (!p.room) return Drop(&p, "room flags outside a room");
  Room& r = *p.room;
  if (p.actor != r.master) return Refuse(p, "only the master client may open, close, show or hide the room");
  // A flag changes only when its set marker came along; the broadcast then carries the resulting
  // state of both.
  if (m.setOpen) r.open = m.open;
  if (m.setVisible) r.visible = m.visible;
  Broadcast(r, RoomFlagsChanged{r.open, r.visible}, -1);
  LobbyDirty(r.appKey);
}

template <>
void RoomServer::Handle(Peer& p, SetNickname& m) {
  if (m.nickname.size() > opt_.maxNameBytes) return Refuse(p, "a nickname is too long");
  // Names are shown as they are; the same name twice is fine, a control character is not.
  if (HasControlChars(m.nickname)) return Refuse(p, "a nickname with control characters");
  // Kept on the peer as well, because AddPlayer falls back to it when the name sent with a join is
  // bad.
  p.nickname = m.nickname;
  if (!p.room) return;
  Room& r = *p.room;
  r.players[p.actor].nickname = m.nickname;
  // The empty properties and the true flag mark this as a change of name only.
  Broadcast(r, PlayerPropsChanged{p.actor, {}, true, m.nickname}, -1);
}


}  // namespace net
