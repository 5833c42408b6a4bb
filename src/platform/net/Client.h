#pragma once
// One phone's connection to the room service. Everything it hears arrives in
// dispatch(), once per frame at the start of the frame, in the room's order;
// a call to all also runs on the sender before the send returns.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Task.h"
#include "platform/net/IObjectPool.h"
#include "platform/net/ClockSync.h"
#include "platform/net/Link.h"
#include "platform/net/Protocol.h"
#include "platform/net/Types.h"
#include "platform/net/ViewRegistry.h"

namespace engine {
class Client;
class GameObject;
}  // namespace engine

namespace net {

class NetView;
class ScenePool;

using EventHook = std::function<void(uint8_t code, const Value& content, int sender)>;

class Client {
 public:
  explicit Client(engine::Client& owner);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The phone's net client, made and hooked into its frames on first use.
  static Client& For(engine::Client& phone);
  // That of the phone whose frame runs.
  static Client& current();

  engine::Client& owner() const { return *owner_; }
  // What connectUsingSettings() uses: endpoint, app and version, nickname, token.
  ConnectSettings& settings() { return settings_; }

  // ---- connection --------------------------------------------------------------
  bool connect(const ConnectSettings& s);
  bool connectUsingSettings() { return connect(settings_); }
  void disconnect();
  bool isConnected() const { return state_ >= State::Connected; }
  bool isConnecting() const { return state_ == State::Connecting; }
  bool inLobby() const { return inLobby_; }
  bool inRoom() const { return state_ == State::InRoom; }
  // Only while disconnected: one local room, the local player actor 1 and master.
  bool setOffline(bool on);
  bool offline() const { return offline_; }
  // After a lost connection: connect again with the last settings and take the old seat.
  bool reconnectAndRejoin();
  // Asked at every connect and reconnect for the sign-in token the hello carries,
  // since tokens are short-lived; an empty result connects as a guest. Without
  // one the settings' token is sent as it is.
  using AuthTokenSource = std::function<engine::Task<std::string>()>;
  void setAuthTokenSource(AuthTokenSource source) { tokenSource_ = std::move(source); }
  double serverTime() const;
  int pingMs() const { return clock_.pingMs(); }
  void setSendRate(int perSecond) { sendRate_ = perSecond > 0 ? perSecond : 1; }
  int sendRate() const { return sendRate_; }
  void setSerializationRate(int perSecond) { serializationRate_ = perSecond > 0 ? perSecond : 1; }
  int serializationRate() const { return serializationRate_; }
  void setNickname(std::string name);
  const std::string& nickname() const { return nickname_; }

  // ---- lobby and rooms ---------------------------------------------------------
  bool joinLobby();
  bool createRoom(const std::string& name, const RoomOptions& options = {});
  bool joinRoom(const std::string& name);
  bool joinRandom();
  bool joinOrCreate(const std::string& name, const RoomOptions& options = {});
  bool joinRandomOrCreate();
  bool leaveRoom();
  const Room* room() const { return room_ ? &*room_ : nullptr; }
  const std::vector<RoomEntry>& roomList() const { return roomList_; }
  const Player& localPlayer() const;
  int localActor() const { return inRoom() ? localActor_ : 0; }
  int masterActor() const { return inRoom() ? master_ : 0; }
  bool isMaster() const { return inRoom() && master_ == localActor_; }
  const Player* player(int actor) const { return room_ ? room_->player(actor) : nullptr; }

  // A null value removes a key. With expected, the change happens only when
  // those keys hold those values (null: absent). done runs in a later dispatch.
  bool setRoomProps(const Props& props, const Props* expected = nullptr, std::function<void(bool ok)> done = {});
  // Before joining: kept and sent with the join. "UserId" is the service's.
  bool setPlayerProps(const Props& props, const Props* expected = nullptr, std::function<void(bool ok)> done = {});
  bool setRoomOpen(bool open);       // master only
  bool setRoomVisible(bool visible);  // master only
  // Loads a scene on this client only; what the room buffered waits until it has started.
  bool loadLevel(const std::string& scene);
  bool levelLoading() const { return levelPending_; }

  // ---- networked objects -----------------------------------------------------
  engine::GameObject* instantiate(const std::string& templateName, const engine::Vec3& position,
                                  const engine::Quat& rotation, uint8_t group = 0, Value data = {});
  bool destroy(engine::GameObject* go);
  bool destroyPlayerObjects(int actor);
  bool destroyAllInRoom();  // master only
  // Puts other networked objects riding on `go` (a character in a car's seat) back at the
  // scene's top level, so that removing `go` does not take them along.
  static void DetachRiders(engine::GameObject& go);
  // Null goes back to the default pool.
  void setPool(std::shared_ptr<IObjectPool> pool);
  IObjectPool& pool();
  NetView* findView(int id) const;
  // Only the owner's request takes effect, and only towards a player in the room.
  bool transferOwnership(NetView& view, int actor);
  bool raiseEvent(uint8_t code, const Value& content, EventOptions options = {});

  void addEventHook(EventHook* hook);
  void removeEventHook(EventHook* hook);
  void addCallbacks(Callbacks* c);
  void removeCallbacks(Callbacks* c);
  // Told of each call this phone's handlers took (view id, method, sender), after it ran; for tools.
  using CallTap = std::function<void(int viewId, const std::string& method, int sender)>;
  void setCallTap(CallTap tap) { callTap_ = std::move(tap); }

  // Once per frame on the main thread (the phone's frame hook calls it).
  void dispatch();

  // ---- for NetView and tests --------------------------------------------------------
  bool SendRpc(NetView& view, const std::string& method, Target target, std::vector<Value> args, int toActor,
               Buffering buffering, uint32_t keep = 0);
  void RegisterSceneView(NetView& view);
  void ForgetView(NetView& view);
  const Link* link() const { return link_.get(); }
  // One message as if the service had sent it; handled by the next dispatch (fuzzing, tests).
  void Receive(std::span<const uint8_t> data);
  size_t viewCount() const { return views_.size(); }
  size_t pendingCount() const { return inbox_.size(); }
  // Streams that came before their view's creation, waiting a little for it.
  size_t heldStreamCount() const { return heldStreams_.size(); }
  static constexpr size_t kMaxHeldStreams = 256;
  static constexpr double kStreamHoldSeconds = 2.0;

 private:
  enum class State { Disconnected, Connecting, Connected, Joining, InRoom, Leaving };

  friend struct ClientHandlers;
  void HandleMessage(proto::Message& m);
  bool Send(const proto::Message& m);
  // The hello, with a fresh sign-in token when a source is set.
  void SendHello();
  bool EncodeForSend(const proto::Message& m, Bytes& out);
  void Fail(std::function<void(Callbacks&)> fn);
  void Later(std::function<void()> fn) { later_.push_back(std::move(fn)); }
  void ForEachCallback(const std::function<void(Callbacks&)>& fn);
  bool ReadyForRoomOp(const char* what, void (Callbacks::*onFail)(Err, const std::string&));
  bool BeginJoin(const char* what, void (Callbacks::*onFail)(Err, const std::string&), const proto::Message& request);
  proto::PlayerInit SelfInit() const;
  proto::RoomOptionsW Wire(const RoomOptions& o) const;
  void OnClosed(DisconnectCause cause);
  void LeaveRoomLocally();
  bool Gated();
  void SendStreams();
  void SendPing();
  void Register(NetView& v);
  NetView* Live(int id) const;
  void DestroyLocal(engine::GameObject* go, NetView& root);
  void DestroyInstantiatedWhere(const std::function<bool(NetView&)>& pred);
  // `senderOwned`: for a replayed buffered call, whether its sender owned the view when the
  // room took it, and `senderWasMaster` whether it was the master; the rules read those
  // instead of today's owner and master.
  bool DeliverRpc(NetView& view, const std::string& method, const std::vector<Value>& args, const MessageInfo& info,
                  const bool* senderOwned = nullptr, const bool* senderWasMaster = nullptr);
  Player* MutablePlayer(int actor);
  void ApplyStream(NetView& v, const proto::StreamData& m);
  void HoldStream(proto::StreamData&& m);
  void ReleaseHeldStream(int viewId);
  void ExpireHeldStreams();
  void RefreshFlags();

  engine::Client* owner_;
  // The offline room's clock: the scene's time, taken at each dispatch (the scene may go first).
  std::shared_ptr<double> offlineClock_ = std::make_shared<double>(0.0);
  ConnectSettings settings_, lastSettings_;
  AuthTokenSource tokenSource_;
  // Bumped by every new link, so a token that arrives for an old one is not sent.
  std::shared_ptr<uint64_t> linkGeneration_ = std::make_shared<uint64_t>(0);
  std::unique_ptr<Link> link_;
  State state_ = State::Disconnected;
  bool offline_ = false;
  bool inLobby_ = false;
  bool rejoinPending_ = false;
  DisconnectCause kickCause_ = DisconnectCause::None;
  std::string nickname_;
  Props pendingProps_;
  mutable Player localPlayerOut_;

  std::optional<Room> room_;
  std::vector<RoomEntry> roomList_;
  int localActor_ = 0, master_ = 0;
  int32_t nextSerial_ = 1;
  struct RejoinTicket {
    std::string room;
    int actor = 0;
    Bytes token;
  };
  std::optional<RejoinTicket> ticket_, lastTicket_;

  std::deque<proto::Message> inbox_;
  std::vector<std::function<void()>> later_;
  std::vector<Callbacks*> callbacks_;
  std::vector<EventHook*> eventHooks_;
  CallTap callTap_;
  ViewRegistry views_;
  std::shared_ptr<IObjectPool> pool_;
  std::unique_ptr<ScenePool> defaultPool_;

  bool levelPending_ = false;
  int gateLoadCount_ = 0;

  int sendRate_ = 30, serializationRate_ = 10;
  double nextSerialize_ = 0;
  uint32_t streamSeq_ = 0;
  struct HeldStream {
    proto::StreamData data;
    double until = 0;
  };
  std::map<int, HeldStream> heldStreams_;
  ClockSync clock_;
  uint32_t nextReq_ = 1;
  std::map<uint32_t, std::function<void(bool)>> propsDone_;
  engine::Subscription frameHook_;
};

}  // namespace net
