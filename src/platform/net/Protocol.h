/*
 * Declares each message as a plain struct whose io template lists its fields once, for writing and
 * reading alike. The order of the calls in io is the order of the bytes, whatever the order of the
 * members. Structs such as RoomW and PlayerInit are no messages themselves but parts that several
 * messages embed. Message joins all the messages in one variant, and since a position there
 * becomes the type byte, moving or inserting an alternative changes the bytes of those after it.
 * Both ends must therefore be built from the same lists.
 */
#pragma once
// The messages between a client and the room logic, and their one codec.
// The wire form of a message is its type byte (its index in Message) and its
// fields in order; the codec refuses anything malformed, truncated, oversized
// or with bytes left over.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/Codec.h"
#include "platform/net/Types.h"

namespace net::proto {

// Hello sends it as its first field, which gives two ends built from different message layouts a
// number to compare.
constexpr uint32_t kProtocolVersion = 2;

// Embedded in CreateRoom and JoinOrCreate, so a field added here changes the bytes of both.
struct RoomOptionsW {
  bool visible = true, open = true;
  int32_t maxPlayers = 0;
  Props props;
  std::vector<std::string> lobbyKeys;
  double playerTtl = 0;
  template <class X> void io(X& x) { x(visible); x(open); x(maxPlayers); x(props); x(lobbyKeys); x(playerTtl); }
};
// Sent with every request that can put the player in a room, so nickname and properties arrive
// together with the join.
struct PlayerInit {
  std::string nickname;
  Props props;
  template <class X> void io(X& x) { x(nickname); x(props); }
};
// Used in RoomW's list and in PlayerJoined. An inactive player has left but may come back, as
// PlayerLeft with final false tells.
struct PlayerW {
  int32_t actor = 0;
  std::string nickname;
  Props props;
  bool inactive = false;
  template <class X> void io(X& x) { x(actor); x(nickname); x(props); x(inactive); }
};
// Here open goes before visible, while RoomOptionsW has them the other way round. Both are
// booleans, so a mixed-up order would decode without an error and swap their meaning.
struct RoomW {
  std::string name;
  int32_t maxPlayers = 0;
  bool open = true, visible = true;
  Props props;
  std::vector<std::string> lobbyKeys;
  double playerTtl = 0;
  std::vector<PlayerW> players;
  template <class X> void io(X& x) { x(name); x(maxPlayers); x(open); x(visible); x(props); x(lobbyKeys); x(playerTtl); x(players); }
};
// players is a number here, where RoomW carries the players themselves.
struct RoomEntryW {
  std::string name;
  int32_t players = 0, maxPlayers = 0;
  bool open = true;
  Props lobbyProps;
  template <class X> void io(X& x) { x(name); x(players); x(maxPlayers); x(open); x(lobbyProps); }
};

// Which request a failure answers.
enum class Op : uint8_t { Create, Join, JoinRandom, Rejoin, Lobby, Other };
// Must match the enumerators of Op: the decoder refuses values from this count on, so Other, 5, is
// the highest that passes. A new enumerator is refused on arrival until this is raised.
constexpr uint8_t kOpCount = 6;

// ---- client to server ------------------------------------------------------
struct Hello {
  uint32_t protocol = kProtocolVersion;
  std::string appId, gameVersion, nickname, token;
  template <class X> void io(X& x) { x(protocol); x(appId); x(gameVersion); x(nickname); x(token); }
};
// Without fields the message is its type byte alone, here the single byte 1; a second byte makes
// Decode refuse it.
struct Goodbye { template <class X> void io(X&) {} };
struct Ping {
  double clientTime = 0;
  template <class X> void io(X& x) { x(clientTime); }
};
struct JoinLobby { template <class X> void io(X&) {} };
struct LeaveLobby { template <class X> void io(X&) {} };
struct CreateRoom {
  std::string name;
  RoomOptionsW options;
  PlayerInit self;
  template <class X> void io(X& x) { x(name); x(options); x(self); }
};
struct JoinRoom {
  std::string name;
  PlayerInit self;
  template <class X> void io(X& x) { x(name); x(self); }
};
struct JoinRandom {
  PlayerInit self;
  template <class X> void io(X& x) { x(self); }
};
struct JoinOrCreate {
  std::string name;
  RoomOptionsW options;
  PlayerInit self;
  template <class X> void io(X& x) { x(name); x(options); x(self); }
};
// Unlike JoinOrCreate it has no name and no options, so the sender has no say here in how a
// created room is set up.
struct JoinRandomOrCreate {
  PlayerInit self;
  template <class X> void io(X& x) { x(self); }
};
// actor and token refer to the earlier stay: RoomJoined gave them to the client as localActor and
// rejoinToken.
struct Rejoin {
  std::string name;
  int32_t actor = 0;
  Bytes token;
  PlayerInit self;
  template <class X> void io(X& x) { x(name); x(actor); x(token); x(self); }
};
struct LeaveRoom { template <class X> void io(X&) {} };
// req lets the sender match a PropsResult to this request. expected is written even when
// hasExpected is false, so the flag is what tells "no condition" from a condition with an empty
// table.
struct SetRoomProps {
  uint32_t req = 0;
  Props props;
  bool hasExpected = false;
  Props expected;
  template <class X> void io(X& x) { x(req); x(props); x(hasExpected); x(expected); }
};
struct SetPlayerProps {
  uint32_t req = 0;
  Props props;
  bool hasExpected = false;
  Props expected;
  template <class X> void io(X& x) { x(req); x(props); x(hasExpected); x(expected); }
};
// Each value has its own set flag, so one can change alone: setOpen true, open false and
// setVisible false ask to close the room and leave its visibility as it is.
struct SetRoomFlags {
  bool setOpen = false, open = true, setVisible = false, visible = true;
  template <class X> void io(X& x) { x(setOpen); x(open); x(setVisible); x(visible); }
};
struct SetNickname {
  std::string nickname;
  template <class X> void io(X& x) { x(nickname); }
};
// ids is a list because one object can carry several views; NetView treats the first as the
// object's root.
struct Instantiate {
  std::string tmpl;
  Vec3 pos{0.0f};
  Quat rot{1.0f, 0.0f, 0.0f, 0.0f};
  uint8_t group = 0;
  Value data;
  std::vector<int32_t> ids;
  template <class X> void io(X& x) { x(tmpl); x(pos); x(rot); x(group); x(data); x(ids); }
};
struct Destroy {
  int32_t viewId = 0;
  template <class X> void io(X& x) { x(viewId); }
};
struct DestroyPlayerObjects {
  int32_t actor = 0;
  template <class X> void io(X& x) { x(actor); }
};
struct DestroyAll { template <class X> void io(X&) {} };
struct Rpc {
  int32_t viewId = 0;
  std::string method;
  std::vector<Value> args;
  Target target = Target::All;
  // -1 names no single player. NetView::rpcTo fills it in together with Target::Player.
  int32_t toActor = -1;
  // io bounds this by a literal 2, so values 0 and 1 pass; a third kind of buffering needs that
  // number raised as well.
  Buffering buffering = Buffering::Append;
  // Buffered: the room keeps only this sender's newest `keep` calls of the view and method (0: its own bound).
  uint32_t keep = 0;
  template <class X> void io(X& x) {
    x(viewId); x(method); x(args); x.en(target, kTargetCount); x(toActor); x.en(buffering, 2); x(keep);
  }
};
struct Stream {
  int32_t viewId = 0;
  // Streams are sent unreliably and may be lost or overtake each other, so each carries its place
  // in the order. NetView keeps the last one in lastStreamSeq_ and goes back to 0 when it is given
  // an owner.
  uint32_t seq = 0;
  std::vector<Value> frames;  // one array of items per observed component
  template <class X> void io(X& x) { x(viewId); x(seq); x(frames); }
};
struct RaiseEvent {
  uint8_t code = 0;
  Value content;
  EventTo to = EventTo::All;
  // IsReliable reads this, so each event chooses for itself how it is sent.
  bool reliable = true;
  template <class X> void io(X& x) { x(code); x(content); x.en(to, 3); x(reliable); }
};
// Has to stay the last client message: the asserts in Protocol.cpp expect it right before Welcome.
struct TransferOwnership {
  int32_t viewId = 0;
  int32_t newOwner = 0;
  template <class X> void io(X& x) { x(viewId); x(newOwner); }
};

// ---- server to client ------------------------------------------------------
struct Welcome {
  double serverTime = 0;
  int32_t peer = 0;
  template <class X> void io(X& x) { x(serverTime); x(peer); }
};
struct Pong {
  double clientTime = 0, serverTime = 0;
  template <class X> void io(X& x) { x(clientTime); x(serverTime); }
};
struct LobbyJoined { template <class X> void io(X&) {} };
struct RoomList {
  std::vector<RoomEntryW> rooms;
  template <class X> void io(X& x) { x(rooms); }
};
// op tells which request failed and err why. Both are range-checked, so an unknown code makes the
// whole message fail to decode, text included.
struct OpFailed {
  Op op = Op::Other;
  Err err = Err::Refused;
  std::string message;
  template <class X> void io(X& x) { x.en(op, kOpCount); x.en(err, kErrCount); x(message); }
};
// Gives a client its starting state in one message: the room with its players, its own actor
// number and the current master.
struct RoomJoined {
  bool created = false;
  RoomW room;
  int32_t localActor = 0;
  int32_t master = 0;
  Bytes rejoinToken;
  int32_t nextViewSerial = 1;
  template <class X> void io(X& x) { x(created); x(room); x(localActor); x(master); x(rejoinToken); x(nextViewSerial); }
};
struct RoomLeft { template <class X> void io(X&) {} };
struct PlayerJoined {
  PlayerW player;
  bool rejoined = false;
  template <class X> void io(X& x) { x(player); x(rejoined); }
};
struct PlayerLeft {
  int32_t actor = 0;
  bool final = true;  // false: inactive, may come back
  template <class X> void io(X& x) { x(actor); x(final); }
};
struct MasterChanged {
  int32_t actor = 0;
  template <class X> void io(X& x) { x(actor); }
};
struct RoomPropsChanged {
  int32_t sender = 0;
  Props changed;  // a null value: the key was removed
  template <class X> void io(X& x) { x(sender); x(changed); }
};
// Covers properties and nickname together. nickname is written in either case, so nicknameChanged
// is needed to tell an untouched name from one changed to empty text.
struct PlayerPropsChanged {
  int32_t actor = 0;
  Props changed;
  bool nicknameChanged = false;
  std::string nickname;
  template <class X> void io(X& x) { x(actor); x(changed); x(nicknameChanged); x(nickname); }
};
struct RoomFlagsChanged {
  bool open = true, visible = true;
  template <class X> void io(X& x) { x(open); x(visible); }
};
// Has no field for the kind of request, so req numbers should not repeat between SetRoomProps and
// SetPlayerProps while answers are pending.
struct PropsResult {
  uint32_t req = 0;
  bool ok = false;
  std::string message;
  template <class X> void io(X& x) { x(req); x(ok); x(message); }
};
// Instantiate's fields in the same order, with creator, owner and sentTime in front. creator and
// owner are separate because ownership can move later while the creator stays.
struct Instantiated {
  int32_t creator = 0, owner = 0;
  double sentTime = 0;
  std::string tmpl;
  Vec3 pos{0.0f};
  Quat rot{1.0f, 0.0f, 0.0f, 0.0f};
  uint8_t group = 0;
  Value data;
  std::vector<int32_t> ids;
  template <class X> void io(X& x) { x(creator); x(owner); x(sentTime); x(tmpl); x(pos); x(rot); x(group); x(data); x(ids); }
};
struct Destroyed {
  int32_t sender = 0, viewId = 0;
  template <class X> void io(X& x) { x(sender); x(viewId); }
};
struct PlayerObjectsDestroyed {
  int32_t sender = 0, actor = 0;
  template <class X> void io(X& x) { x(sender); x(actor); }
};
struct AllDestroyed {
  int32_t sender = 0;
  template <class X> void io(X& x) { x(sender); }
};
// Rpc as its receiver sees it: sender and sentTime are added, while target, toActor, buffering and
// keep, which concern delivery and storage, are left out.
struct RpcCall {
  int32_t sender = 0;
  double sentTime = 0;
  int32_t viewId = 0;
  std::string method;
  std::vector<Value> args;
  template <class X> void io(X& x) { x(sender); x(sentTime); x(viewId); x(method); x(args); }
};
// Stream's fields behind the sender and the time of sending.
struct StreamData {
  int32_t sender = 0;
  double sentTime = 0;
  int32_t viewId = 0;
  uint32_t seq = 0;
  std::vector<Value> frames;
  template <class X> void io(X& x) { x(sender); x(sentTime); x(viewId); x(seq); x(frames); }
};
struct EventData {
  int32_t sender = 0;
  uint8_t code = 0;
  Value content;
  template <class X> void io(X& x) { x(sender); x(code); x(content); }
};
// An owner of 0 means that nobody owns the view and the master controls it, as in NetView.
struct OwnerChanged {
  int32_t viewId = 0, owner = 0, previous = 0;
  template <class X> void io(X& x) { x(viewId); x(owner); x(previous); }
};
struct OwnershipRefused {
  int32_t viewId = 0, requester = 0;
  std::string reason;
  template <class X> void io(X& x) { x(viewId); x(requester); x(reason); }
};
// A request the server did not carry out, told to its sender.
struct Refused {
  std::string message;
  template <class X> void io(X& x) { x(message); }
};
struct Kick {
  DisconnectCause cause = DisconnectCause::ServerLogic;
  std::string message;
  template <class X> void io(X& x) { x.en(cause, kDisconnectCauseCount); x(message); }
};

// A buffered call replayed to a late joiner, with whether its sender owned the view
// and was the master when the room took it: both may have changed since.
struct BufferedCall {
  // Written in place, field by field, without a type byte of its own.
  RpcCall call;
  bool senderOwned = false;
  bool senderWasMaster = false;
  template <class X> void io(X& x) { x(call); x(senderOwned); x(senderWasMaster); }
};

// Client-to-server messages come first; kFirstServerMessage splits the two.
using Message = std::variant<
    Hello, Goodbye, Ping, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandom, JoinOrCreate, JoinRandomOrCreate,
    Rejoin, LeaveRoom, SetRoomProps, SetPlayerProps, SetRoomFlags, SetNickname, Instantiate, Destroy,
    DestroyPlayerObjects, DestroyAll, Rpc, Stream, RaiseEvent, TransferOwnership,
    // server to client
    Welcome, Pong, LobbyJoined, RoomList, OpFailed, RoomJoined, RoomLeft, PlayerJoined, PlayerLeft, MasterChanged,
    RoomPropsChanged, PlayerPropsChanged, RoomFlagsChanged, PropsResult, Instantiated, Destroyed,
    PlayerObjectsDestroyed, AllDestroyed, RpcCall, StreamData, EventData, OwnerChanged, OwnershipRefused, Refused,
    Kick, BufferedCall>;
// Equals the number of client messages: Hello is 0, TransferOwnership 23 and Welcome 24. One more
// client message makes it 25.
constexpr size_t kFirstServerMessage = 24;
inline bool FromClient(const Message& m) { return m.index() < kFirstServerMessage; }
const char* MessageName(size_t index);

// False (with the reason) for a value the codec refuses: non-finite, bad UTF-8, too big.
bool Encode(const Message& m, Bytes& out, std::string* error = nullptr, const Limits& limits = DefaultLimits());
Bytes Encode(const Message& m);
// error is written on failure alone, so a string used again keeps its old text after a success.
bool Decode(std::span<const uint8_t> data, Message& out, std::string* error = nullptr,
            const Limits& limits = DefaultLimits());

// Whether a message is sent reliably (everything but streams and unreliable events).
bool IsReliable(const Message& m);

}  // namespace net::proto
