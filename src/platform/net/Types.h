#pragma once
// Shared vocabulary of the room service: causes, errors, options and the
// cached room picture the client offers the game.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Value.h"

namespace net {

class NetView;

enum class DisconnectCause : uint8_t {
  None,
  ClientLogic,         // this client asked for it
  ClientTimeout,       // the server stopped answering
  ServerTimeout,       // the server stopped hearing this client
  ExceptionOnConnect,  // the server could not be reached
  Exception,
  ServerLogic,  // the server closed the connection (bad protocol, kicked)
  AuthFailed,
  ServerFull,
};
constexpr uint8_t kDisconnectCauseCount = 9;
std::string_view causeName(DisconnectCause c);

enum class Err : uint8_t { NameTaken, NotFound, Full, Closed, NoMatch, NotConnected, BadName, DuplicateUser, Refused };
constexpr uint8_t kErrCount = 9;
std::string_view errName(Err e);

enum class Target : uint8_t { All, Others, AllBuffered, OthersBuffered, Player };
constexpr uint8_t kTargetCount = 5;
inline bool IsBuffered(Target t) { return t == Target::AllBuffered || t == Target::OthersBuffered; }
inline bool RunsLocally(Target t) { return t == Target::All || t == Target::AllBuffered; }

// ReplaceLatest keeps only the newest buffered call per view and method.
enum class Buffering : uint8_t { Append, ReplaceLatest };
// Who may send a call to a handler; the receiver drops calls that break it.
enum class SenderRule : uint8_t { Any, ViewOwner, NotViewOwner, Master };

enum class EventTo : uint8_t { All, Others, MasterOnly };
struct EventOptions {
  EventTo to = EventTo::All;
  bool reliable = true;
};

struct ConnectSettings {
  std::string endpoint = "inproc:main";  // "inproc:<hub>" or "udp:<host>:<port>"
  std::string appId = "citygame";
  std::string gameVersion = "1.0";
  std::string nickname;
  std::string authToken;  // empty: guest; the service derives "UserId" from it
};

struct RoomOptions {
  bool visible = true;
  bool open = true;
  int maxPlayers = 0;  // 0: no limit
  Props props;
  std::vector<std::string> lobbyKeys;  // room properties listed in the lobby
  double playerTtl = 0;                // seconds a leaver may rejoin; < 0: for as long as the room lives
};

struct RoomEntry {
  std::string name;
  int players = 0;
  int maxPlayers = 0;
  bool open = true;
  Props lobbyProps;
  // 0 means no limit, so such a room is never full.
  bool full() const { return maxPlayers > 0 && players >= maxPlayers; }
};

struct Player {
  int actor = 0;
  std::string nickname;
  Props props;
  bool isLocal = false;
  bool isMaster = false;
  bool inactive = false;
  const Value* prop(const std::string& key) const { return Find(props, key); }
};

struct Room {
  std::string name;
  int maxPlayers = 0;
  bool open = true, visible = true;
  Props props;
  std::vector<std::string> lobbyKeys;
  double playerTtl = 0;
  std::vector<Player> players;  // ascending actor, inactive ones included
  const Player* player(int actor) const;
  int activeCount() const;
};

struct MessageInfo {
  int sender = 0;
  double sentTime = 0;  // the shared clock when the service took the message
  NetView* view = nullptr;
};

// Room callbacks; every method has a no-op default.
struct Callbacks {
  virtual ~Callbacks() = default;
  virtual void onConnected() {}
  virtual void onLobbyJoined() {}
  virtual void onRoomList(const std::vector<RoomEntry>& rooms) {}
  virtual void onRoomCreated() {}
  virtual void onRoomJoined() {}
  virtual void onRoomLeft() {}
  virtual void onCreateFailed(Err code, const std::string& message) {}
  virtual void onJoinFailed(Err code, const std::string& message) {}
  virtual void onRandomJoinFailed(Err code, const std::string& message) {}
  virtual void onDisconnected(DisconnectCause cause) {}
  virtual void onPlayerEntered(const Player& p) {}
  virtual void onPlayerLeft(const Player& p) {}
  virtual void onMasterChanged(const Player& newMaster) {}
  virtual void onRoomPropsChanged(const Props& changed) {}
  virtual void onPlayerPropsChanged(const Player& p, const Props& changed) {}
  virtual void onOwnershipTransferred(NetView& view, int previousOwner) {}
  virtual void onOwnershipTransferFailed(NetView& view, int requester) {}
};

// View ids: scene views carry authored ids below kIdsPerActor; an actor's
// instantiated views take the ids actor * kIdsPerActor + 1 ... and never reuse one in a room.
constexpr int32_t kIdsPerActor = 1000000;
constexpr int32_t kMaxActor = 2000;
inline int ActorOfViewId(int32_t id) { return id / kIdsPerActor; }

// Player property that only the service writes.
inline const std::string kUserIdKey = "UserId";
// Room properties that only the master client may write (a match's start time).
inline const std::set<std::string> kMasterOnlyRoomKeys = {"StartTime"};

// Writes changed keys into target; a null value removes its key.
void ApplyPropChanges(Props& target, const Props& changes);

}  // namespace net
