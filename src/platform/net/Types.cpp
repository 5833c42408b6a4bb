/*
 * Gives enum values fixed names for text, searches and counts a room's players, and merges
 * property changes into a property map.
 */
#include "platform/net/Types.h"

namespace net {

std::string_view causeName(DisconnectCause c) {
  switch (c) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ClientLogic: return "ClientLogic";
    case DisconnectCause::ClientTimeout: return "ClientTimeout";
    case DisconnectCause::ServerTimeout: return "ServerTimeout";
    case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
    case DisconnectCause::Exception: return "Exception";
    case DisconnectCause::ServerLogic: return "ServerLogic";
    case DisconnectCause::AuthFailed: return "AuthFailed";
    case DisconnectCause::ServerFull: return "ServerFull";
  }
  // Reached only by a number outside the enumerators.
  return "Unknown";
}

std::string_view errName(Err e) {
  switch (e) {
    case Err::NameTaken: return "NameTaken";
    case Err::NotFound: return "NotFound";
    case Err::Full: return "Full";
    case Err::Closed: return "Closed";
    case Err::NoMatch: return "NoMatch";
    case Err::NotConnected: return "NotConnected";
    case Err::BadName: return "BadName";
    case Err::DuplicateUser: return "DuplicateUser";
    case Err::Refused: return "Refused";
  }
  return "Unknown";
}

const Player* Room::player(int actor) const {
  // Inactive players are found too; the pointer is valid only until players changes.
  for (auto& p : players)
    if (p.actor == actor) return &p;
  return nullptr;
}

int Room::activeCount() const {
  int n = 0;
  for (auto& p : players)
    if (!p.inactive) ++n;
  return n;
}

void ApplyPropChanges(Props& target, const Props& changes) {
  // {a: 1, b: 2} with changes {a: null, c: 3} becomes {b: 2, c: 3}. The two maps must be distinct,
  // as erasing from the map being walked would invalidate the loop.
  for (auto& [k, v] : changes) {
    if (v.isNull())
      target.erase(k);
    else
      target[k] = v;
  }
}

}  // namespace net
