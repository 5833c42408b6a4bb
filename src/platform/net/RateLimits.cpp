/*
 * Gives each message kind the words that RoomServer::WithinRate puts into its rate-limit warning.
 */
#include "platform/net/RateLimits.h"

namespace net {

const char* MessageKindName(MessageKind k) {
  switch (k) {
    case MessageKind::Session: return "session";
    case MessageKind::RoomOps: return "room operation";
    case MessageKind::Props: return "property write";
    case MessageKind::Objects: return "object";
    case MessageKind::Calls: return "call";
    case MessageKind::Streams: return "stream";
    case MessageKind::Events: return "event";
  }
  // Reached only by a value outside the enum.
  return "?";
}

}  // namespace net
