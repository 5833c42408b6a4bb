#pragma once
// Shared by the room logic's source files only: small helpers and the handlers
// each file defines, so that the dispatch in RoomServer.cpp sees them all.
#include <string>

#include "platform/net/RoomServer.h"

namespace net {

inline size_t PropsBytes(const Props& p) {
  Writer w;
  w.value(Value(p));
  return w.size();
}


inline size_t ValueBytes(const Value& v) {
  Writer w;
  w.value(v);
  return w.size();
}

// The bytes of the properties a room shows in the lobby list.
inline size_t ListedBytes(const Props& props, const std::vector<std::string>& keys) {
  Props listed;
  for (auto& k : keys)
    if (auto* v = Find(props, k)) listed[k] = *v;
  return PropsBytes(listed);
}

inline bool HasControlChars(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

#define NET_CLIENT_MESSAGES(X)                                                                               \
  X(Hello) X(Goodbye) X(Ping) X(JoinLobby) X(LeaveLobby) X(CreateRoom) X(JoinRoom) X(JoinRandom) X(JoinOrCreate) \
  X(JoinRandomOrCreate) X(Rejoin) X(LeaveRoom) X(SetRoomProps) X(SetPlayerProps) X(SetRoomFlags) X(SetNickname)  \
  X(Instantiate) X(Destroy) X(DestroyPlayerObjects) X(DestroyAll) X(Rpc) X(Stream) X(RaiseEvent)                 \
  X(TransferOwnership)
#define NET_DECLARE_HANDLER(T) \
  template <>                  \
  void RoomServer::Handle(Peer& p, proto::T& m);
NET_CLIENT_MESSAGES(NET_DECLARE_HANDLER)
#undef NET_DECLARE_HANDLER

}  // namespace net
