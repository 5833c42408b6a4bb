#pragma once
// The room logic, shared by the in-process hub, offline mode and the UDP
// roomserver. It trusts nothing a client claims: it stamps every message with
// its sender, checks who may do what, and drops malformed input with a log line.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/net/Protocol.h"
#include "platform/net/RateLimits.h"
#include "platform/net/RoomBuffer.h"
#include "platform/net/RoomViewRegistry.h"

namespace net {

using PeerId = uint32_t;

// What carries the server's bytes: the hub, the offline link or ENet.
class ServerHost {
 public:
  virtual ~ServerHost() = default;
  virtual void Send(PeerId peer, const Bytes& bytes, bool reliable) = 0;
  // Closes the connection once what was queued for it has gone out.
  virtual void Close(PeerId peer) = 0;
};

// Turns a client's authentication token into the account's user id.
class IdentityVerifier {
 public:
  virtual ~IdentityVerifier() = default;
  // The verified user id, or nothing when the token is not valid.
  virtual std::optional<std::string> Verify(const std::string& token) = 0;
};

struct ServerOptions {
  Limits limits;
  size_t maxClientMessageBytes = kMaxClientMessageBytes;
  size_t maxPeers = 4000;
  int maxPlayersPerRoom = 500;  // also bounds rooms "without a limit"
  size_t maxBufferedPerRoom = 20000;
  size_t maxBufferedCallsPerView = 512;  // per view, method and sender
  size_t maxBufferedBytesPerRoom = 16 << 20;
  size_t maxBufferedBytesPerPlayer = 1 << 20;
  size_t maxObjectsPerRoom = 10000;
  size_t maxViewsPerObject = 64;
  size_t maxRoomPropsBytes = 64 * 1024;
  size_t maxPlayerPropsBytes = 16 * 1024;
  // With these, a join snapshot and a room list always fit in the largest message:
  // listed properties per room, and all players' properties of one room together.
  size_t maxListedPropsBytes = 1536;
  size_t maxRoomPlayerPropsBytes = 512 * 1024;
  size_t maxNameBytes = 128;
  size_t maxListedRooms = 500;
  size_t maxLobbyKeys = 32;
  size_t maxCallArgs = 64;
  double helloTimeout = 10;
  RateLimits rates;
  // Lobby members get the room list at most this often (a busy lobby's changes coalesce).
  double lobbyListInterval = 0.25;
  // Room properties only the master client may write.
  std::set<std::string> masterOnlyRoomKeys = kMasterOnlyRoomKeys;
  // The longest a dropped player's seat is kept, whatever time-to-live the room asked for.
  double maxPlayerTtl = 300;
  uint64_t seed = 0;  // 0: a random seed (generated room names; rejoin tokens never use it)
};

struct ServerStats {
  uint64_t received = 0;  // client messages taken
  uint64_t dropped = 0;   // refused as malformed or not allowed
  uint64_t sent = 0;      // messages handed to the host, one per recipient
  uint64_t rateLimited = 0;  // of the dropped: over a rate limit
};

class RoomServer {
 public:
  explicit RoomServer(ServerHost& host, ServerOptions options = {}, engine::Log* log = nullptr);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Without a verifier every connection is a guest.
  void SetVerifier(std::shared_ptr<IdentityVerifier> v) { verifier_ = std::move(v); }

  void OnConnect(PeerId peer, double now);
  void OnMessage(PeerId peer, std::span<const uint8_t> bytes, double now);
  // The connection is gone: after a goodbye, a timeout or a transport error.
  void OnDisconnect(PeerId peer, double now);
  // Expires inactive players and silent connections, sends pending room lists.
  void Tick(double now);

  size_t peerCount() const { return peers_.size(); }
  size_t roomCount() const { return rooms_.size(); }
  // Buffered records (creations and calls) of a room, for tests; -1 without such a room.
  long bufferedCount(const std::string& appKey, const std::string& room) const;
  const ServerStats& stats() const { return stats_; }
  const ServerOptions& options() const { return opt_; }
  engine::Log& log() { return *log_; }

 private:
  struct Room;
  struct Peer {
    PeerId id = 0;
    double connectedAt = 0;
    bool hello = false, goodbye = false, closing = false;
    std::string appKey, nickname, userId;
    bool verified = false;
    bool inLobby = false;
    Room* room = nullptr;
    int actor = 0;
    std::array<TokenBucket, kMessageKindCount> buckets{};
    std::array<double, kMessageKindCount> nextRateLog{};
    std::array<uint64_t, kMessageKindCount> limited{};
  };
  struct PlayerRec {
    int actor = 0;
    PeerId peer = 0;
    std::string nickname, userId;
    bool verified = false;
    Props props;
    bool inactive = false;
    double inactiveSince = 0;
    Bytes token;
    int32_t lastSerial = 0;
    size_t propsBytes = 0;
  };
  using ObjRec = RoomViewRegistry::Object;
  struct Room {
    std::string name, appKey;
    int maxPlayers = 0;
    bool open = true, visible = true;
    Props props;
    std::vector<std::string> lobbyKeys;
    double ttl = 0;
    uint64_t order = 0;
    std::map<int, PlayerRec> players;
    int nextActor = 1;
    int master = 0;
    RoomViewRegistry views;
    RoomBuffer buffer;
    double nextBufferWarning = 0;
    size_t playerPropsBytes = 0;  // all players' together
    explicit Room(const RoomBufferBounds& b) : buffer(b) {}
  };

  template <class M>
  void Handle(Peer& p, M& m);
  void Dispatch(Peer& p, proto::Message& m);
  void Sweep();  // silent connections and expired seats
  static MessageKind KindOf(const proto::Message& m);
  bool WithinRate(Peer& p, MessageKind kind);
  void Drop(Peer* p, const std::string& why);
  // Compare-and-set and the size cap shared by room and player properties ("room" or "player"
  // in the messages); true when `target` took the change, else the sender has been answered.
  // `fits` may refuse the result too: the reason, or empty.
  using FitCheck = std::function<std::string(const Props& next, size_t bytes)>;
  template <class M>
  bool ApplyPropsChange(Peer& p, Props& target, const M& m, size_t limit, const std::string& what, const FitCheck& fits);
  void Refuse(Peer& p, const std::string& why);
  void Kick(Peer& p, DisconnectCause cause, const std::string& why);

  bool SendTo(PeerId peer, const proto::Message& m, bool reliable = true);
  void SendBytes(PeerId peer, const Bytes& b, bool reliable);
  void Broadcast(Room& r, const proto::Message& m, int exceptActor, bool reliable = true);
  void BroadcastBytes(Room& r, const Bytes& b, int exceptActor, bool reliable);

  Room* FindRoom(const std::string& appKey, const std::string& name);
  bool CheckName(Peer& p, const std::string& name, proto::Op op);
  bool CheckProps(const Props& props, size_t maxBytes, std::string& why) const;
  struct JoinRequest {
    proto::Op op;
    std::string name;
    bool byName = false, random = false;
    const proto::RoomOptionsW* create = nullptr;  // null: joining only
    const proto::PlayerInit& self;
  };
  void Join(Peer& p, const JoinRequest& q);
  Room* CreateRoomFor(Peer& p, std::string name, const proto::RoomOptionsW& o, proto::Op op);
  bool CanJoin(Peer& p, Room& r, proto::Op op);
  // The room a random join puts p in: the oldest visible, open room of its app
  // with a free seat and no other connection of p's account; null when none.
  Room* RandomRoomFor(const Peer& p);
  void AddPlayer(Peer& p, Room& r, const proto::PlayerInit& self, bool created);
  void SendJoined(Peer& p, Room& r, PlayerRec& pl, bool created);
  void Replay(Room& r, PlayerRec& to);
  void Leave(Peer& p, bool tellPeer);
  void BecomeInactive(Room& r, PlayerRec& pl);
  void FinalLeave(Room& r, int actor);
  void PickMaster(Room& r);
  void RemoveRoomIfEmpty(Room& r);
  proto::PlayerW Wire(const PlayerRec& pl) const;
  proto::RoomW Wire(const Room& r) const;
  void LobbyDirty(const std::string& appKey) {
    if (!dirtyLobbies_.insert(appKey).second) ++lobbies_[appKey].coalesced;
  }
  void SendRoomList(const std::string& appKey, const std::vector<PeerId>& to);

  // View bookkeeping.
  bool ViewKnown(Room& r, int32_t id) const { return r.views.Known(id); }
  int OwnerOf(Room& r, int32_t id) const { return r.views.OwnerOf(id); }
  int Controller(Room& r, int owner) const { return owner == 0 ? r.master : owner; }
  // The record's sequence number, 0 when the buffer refused it (logged).
  uint64_t AddRecord(Room& r, RoomBuffer::Record rec);
  void BufferWarning(Room& r, int sender, const std::string& what);
  void RemoveObject(Room& r, int32_t root);
  static constexpr size_t kRecordOverhead = 64;  // what a record costs beyond its bytes
  // Rejoin tokens: from the system's cryptographic generator, compared in constant time.
  static Bytes RandomToken(size_t n);
  static bool TokensEqual(const Bytes& a, const Bytes& b);
  Bytes NameBytes(size_t n);  // seeded: generated room names only
  static constexpr size_t kRejoinTokenBytes = 16;

  ServerHost& host_;
  ServerOptions opt_;
  engine::Log* log_;
  std::unique_ptr<engine::Log> ownLog_;
  std::shared_ptr<IdentityVerifier> verifier_;
  std::unordered_map<PeerId, Peer> peers_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Room>> rooms_;  // (appKey, name)
  std::set<std::string> dirtyLobbies_;
  struct LobbyPace {
    double next = 0;         // when its next list may go
    uint64_t coalesced = 0;  // changes that rode along with another's list
    double nextLog = 0;
  };
  std::unordered_map<std::string, LobbyPace> lobbies_;  // by app
  double now_ = 0;
  double nextSweep_ = 0;
  Bytes scratch_, relay_;  // encoding buffers kept between messages
  uint64_t roomOrder_ = 0;
  uint64_t generatedNames_ = 0;
  std::mt19937_64 rng_;
  ServerStats stats_;
};

}  // namespace net
