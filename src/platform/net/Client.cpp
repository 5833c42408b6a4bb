/*
 * Runs one phone's side of the network session: connection, lobby and room requests, networked
 * objects, remote calls and streams. Public calls check the state, send a message and mostly
 * return at once; results arrive later through dispatch, which a frame hook calls. Each dispatch
 * runs deferred work, polls the link, queues messages in inbox_, handles them unless a level load
 * holds them back, then sends streams and a ping and flushes. The state moves from Disconnected
 * through Connecting to Connected, and through Joining to InRoom; room requests are accepted only
 * in Connected. Offline mode uses the same path with a local link.
 */
#include "platform/net/Client.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/net/MessageLimits.h"
#include "platform/net/NetView.h"
#include "platform/net/OfflineLink.h"
#include "platform/net/ScenePool.h"

namespace net {

using namespace proto;


Client::Client(engine::Client& owner) : owner_(&owner), defaultPool_(std::make_unique<ScenePool>(owner.scene())) {}

Client::~Client() {
  // The hook's callback holds a plain reference to this client, so it goes before anything else is
  // torn down.
  frameHook_.Reset();
  if (link_) {
    Send(Goodbye{});
    // Flushed before the close, so the goodbye is not left waiting for a dispatch that will not
    // come.
    link_->Flush();
    link_->Close();
  }
}

// Creates the client at the first request and then returns the same one. The frame hook is added
// only on creation, so each client is dispatched by one hook.
Client& Client::For(engine::Client& phone) {
  if (auto* c = phone.FindService<Client>()) return *c;
  Client& ref = phone.SetService<Client>(std::make_shared<Client>(phone));
  ref.frameHook_ = phone.AddFrameHook([&ref] { ref.dispatch(); });
  return ref;
}

Client& Client::current() { return For(engine::Client::current()); }

// ---- plumbing ----------------------------------------------------------------------

bool Client::EncodeForSend(const Message& m, Bytes& out) {
  std::string err;
  if (!Encode(m, out, &err)) {
    owner_->log().Error(std::string("net: cannot send a ") + MessageName(m.index()) + ": " + err);
    return false;
  }
  // The service takes nothing larger from a client; refused here, the connection goes on.
  if (out.size() > kMaxClientMessageBytes) {
    owner_->log().Error(engine::Format("net: not sent: a {0} of {1} bytes is over the limit of {2} bytes for one message",
                                       MessageName(m.index()), out.size(), kMaxClientMessageBytes));
    return false;
  }
  return true;
}

// True means that the message was encoded and handed to the link, not that it has arrived. Without
// a link it fails silently; encoding errors are logged.
bool Client::Send(const Message& m) {
  if (!link_) return false;
  Bytes b;
  if (!EncodeForSend(m, b)) return false;
  link_->Send(b, IsReliable(m));
  return true;
}

void Client::ForEachCallback(const std::function<void(Callbacks&)>& fn) {
  engine::CurrentClientScope scope(*owner_);
  // A callback may add or remove callbacks while it runs. The copy keeps the loop valid, and the
  // search below skips one that was removed in the meantime, which may already be destroyed. One
  // added during the round is first called in the next.
  auto list = callbacks_;
  for (Callbacks* c : list)
    if (std::find(callbacks_.begin(), callbacks_.end(), c) != callbacks_.end()) fn(*c);
}

// Puts the report off to the next dispatch, so the call that failed returns to its caller before
// any callback runs.
void Client::Fail(std::function<void(Callbacks&)> fn) {
  Later([this, fn = std::move(fn)] { ForEachCallback(fn); });
}

void Client::addCallbacks(Callbacks* c) {
  // Null and repeated additions are ignored, so a callback hears each event once and one removal
  // is enough.
  if (c && std::find(callbacks_.begin(), callbacks_.end(), c) == callbacks_.end()) callbacks_.push_back(c);
}
void Client::removeCallbacks(Callbacks* c) { std::erase(callbacks_, c); }
void Client::addEventHook(EventHook* h) {
  if (h && std::find(eventHooks_.begin(), eventHooks_.end(), h) == eventHooks_.end()) eventHooks_.push_back(h);
}
void Client::removeEventHook(EventHook* h) { std::erase(eventHooks_, h); }

// What this player brings into a room: the nickname and the properties gathered by setPlayerProps.
PlayerInit Client::SelfInit() const {
  PlayerInit p;
  p.nickname = nickname_;
  p.props = pendingProps_;
  return p;
}

RoomOptionsW Client::Wire(const RoomOptions& o) const {
  RoomOptionsW w;
  w.visible = o.visible;
  w.open = o.open;
  w.maxPlayers = o.maxPlayers;
  w.props = o.props;
  w.lobbyKeys = o.lobbyKeys;
  // An infinite or undefined time-to-live travels as -1.
  w.playerTtl = std::isfinite(o.playerTtl) ? o.playerTtl : -1;
  return w;
}

// The result points into the room's own list, so do not hold it across a change of players or of
// room.
Player* Client::MutablePlayer(int actor) {
  if (!room_) return nullptr;
  for (auto& p : room_->players)
    if (p.actor == actor) return &p;
  return nullptr;
}

// Both flags are derived from localActor_ and master_, so this has to run after either of them or
// the player list changes.
void Client::RefreshFlags() {
  if (!room_) return;
  for (auto& p : room_->players) {
    p.isLocal = p.actor == localActor_;
    p.isMaster = p.actor == master_;
  }
}

// In a room this is the entry in the player list. Elsewhere a stand-alone player is filled in anew
// at each call from the nickname and the pending properties, so a reference kept from an earlier
// call changes with it.
const Player& Client::localPlayer() const {
  if (room_)
    if (const Player* p = room_->player(localActor_)) return *p;
  localPlayerOut_ = Player{};
  localPlayerOut_.nickname = nickname_;
  localPlayerOut_.props = pendingProps_;
  localPlayerOut_.isLocal = true;
  return localPlayerOut_;
}

double Client::serverTime() const { return clock_.ServerTime(link_.get()); }

// ---- connection ------------------------------------------------------------------------

bool Client::connect(const ConnectSettings& s) {
  if (state_ != State::Disconnected || link_) {
    owner_->log().Error("net: connect: already connected or connecting");
    return false;
  }
  if (offline_) {
    owner_->log().Error("net: connect: the client is in offline mode");
    return false;
  }
  std::string err;
  auto link = OpenLink(s.endpoint, err);
  if (!link) {
    owner_->log().Error("net: cannot connect: " + err);
    // Only a link that cannot be opened is reported to the callbacks; the two refusals above are
    // logged and leave the current state alone.
    Fail([](Callbacks& c) { c.onDisconnected(DisconnectCause::ExceptionOnConnect); });
    return false;
  }
  link_ = std::move(link);
  // Marks a new link. A sign-in token still under way for an earlier one compares this number in
  // SendHello and is discarded.
  ++*linkGeneration_;
  lastSettings_ = s;
  // An empty nickname in the settings keeps the one already set.
  if (!s.nickname.empty()) nickname_ = s.nickname;
  // Nothing is sent yet: the hello follows when dispatch sees the link's Connected event.
  state_ = State::Connecting;
  kickCause_ = DisconnectCause::None;
  inLobby_ = false;
  rejoinPending_ = false;
  clock_.Reset();
  return true;
}

void Client::disconnect() {
  // Taken before the state is reset, so that disconnecting an idle client reports nothing.
  bool had = link_ != nullptr || state_ != State::Disconnected;
  if (link_) {
    Send(Goodbye{});
    link_->Flush();
    link_->Close();
    link_.reset();
  }
  LeaveRoomLocally();
  offline_ = false;
  state_ = State::Disconnected;
  inLobby_ = false;
  rejoinPending_ = false;
  // Both tickets go, so after a deliberate disconnect reconnectAndRejoin has no seat to return to.
  ticket_.reset();
  lastTicket_.reset();
  inbox_.clear();
  if (had) Fail([](Callbacks& c) { c.onDisconnected(DisconnectCause::ClientLogic); });
}

bool Client::setOffline(bool on) {
  if (on == offline_) return true;
  if (on) {
    if (state_ != State::Disconnected || link_) {
      owner_->log().Error("net: offline mode needs a disconnected client");
      return false;
    }
    offline_ = true;
    *offlineClock_ = owner_->scene().timeAsDouble();
    // The link's clock function shares ownership of the value instead of pointing at the client.
    // dispatch refreshes it each frame, so offline time follows the scene's time.
    std::shared_ptr<double> clock = offlineClock_;
    link_ = std::make_unique<OfflineLink>([clock] { return *clock; }, &owner_->log());
    // The local room logic answers at once: rooms can be made right away.
    Send(Hello{kProtocolVersion, settings_.appId, settings_.gameVersion, nickname_, ""});
    state_ = State::Connected;
    inLobby_ = false;
    return true;
  }
  if (link_) {
    // Unlike disconnect, leaving offline mode closes the link without a goodbye and without
    // calling onDisconnected.
    link_->Close();
    link_.reset();
  }
  LeaveRoomLocally();
  offline_ = false;
  state_ = State::Disconnected;
  inLobby_ = false;
  inbox_.clear();
  return true;
}

bool Client::reconnectAndRejoin() {
  if (state_ != State::Disconnected || link_ || offline_) {
    owner_->log().Error("net: reconnect and rejoin needs a disconnected client");
    return false;
  }
  if (!lastTicket_) {
    owner_->log().Error("net: there is no room to rejoin");
    return false;
  }
  // Copied before connecting and stored afterwards, because connect clears rejoinPending_. Should
  // connect fail, lastTicket_ is still there for another try.
  auto ticket = lastTicket_;
  if (!connect(lastSettings_)) return false;
  ticket_ = ticket;
  rejoinPending_ = true;
  return true;
}

void Client::setNickname(std::string name) {
  nickname_ = std::move(name);
  // Outside a room the new name is only stored; the next hello or join carries it.
  if (inRoom()) Send(SetNickname{nickname_});
}

// Ends a connection that the other side or the network closed. It cleans up much like disconnect,
// but may keep a ticket for a rejoin and calls the callbacks at once, as it already runs inside
// dispatch.
void Client::OnClosed(DisconnectCause cause) {
  // A reason given by the service in a kick message is more exact than what the link reports, so
  // it wins.
  DisconnectCause c = kickCause_ != DisconnectCause::None ? kickCause_ : cause;
  // Only these causes count as a lost link. The ticket is kept before LeaveRoomLocally runs, since
  // the test needs the room that it drops.
  bool lost = c == DisconnectCause::ClientTimeout || c == DisconnectCause::ServerTimeout || c == DisconnectCause::Exception;
  // A lost link in a room with a time-to-live may come back to the same seat.
  if (lost && state_ == State::InRoom && ticket_ && room_ && room_->playerTtl != 0) lastTicket_ = ticket_;
  if (link_) {
    link_->Close();
    link_.reset();
  }
  LeaveRoomLocally();
  state_ = State::Disconnected;
  inLobby_ = false;
  rejoinPending_ = false;
  offline_ = false;
  inbox_.clear();
  owner_->log().Warning(std::string("net: disconnected: ") + std::string(causeName(c)));
  // Comes last, when the client is fully disconnected, so a callback may call connect or
  // reconnectAndRejoin straight away.
  ForEachCallback([c](Callbacks& cb) { cb.onDisconnected(c); });
}

// Drops everything that belongs to the room, without sending anything. Objects are destroyed while
// room_ still exists, and the views that remain are then given owner 0. It may also be called
// outside a room, where it only clears the actor numbers.
void Client::LeaveRoomLocally() {
  if (!room_) {
    localActor_ = 0;
    master_ = 0;
    return;
  }
  // What the room made goes with it; scene views stay, back with the room.
  DestroyInstantiatedWhere([](NetView&) { return true; });
  views_.ForEachLive([](NetView& v) { v.SetOwner(0); });
  room_.reset();
  heldStreams_.clear();
  localActor_ = 0;
  master_ = 0;
  levelPending_ = false;
  // Requests still waiting for an answer will not get one now. The table is emptied first, then
  // each caller is told false in a later dispatch.
  auto pending = std::move(propsDone_);
  propsDone_.clear();
  for (auto& entry : pending)
    if (auto done = entry.second) Later([done] { done(false); });
}

// ---- lobby and rooms ---------------------------------------------------------------------

bool Client::ReadyForRoomOp(const char* what, void (Callbacks::*onFail)(Err, const std::string&)) {
  if (state_ == State::Connected) return true;
  // Without a connection the error is NotConnected; any other wrong state, such as a join already
  // under way, gives Refused.
  Err e = state_ == State::Disconnected ? Err::NotConnected : Err::Refused;
  std::string msg = state_ == State::Disconnected ? "not connected"
                    : state_ == State::Connecting ? "still connecting"
                    : state_ == State::InRoom     ? "already in a room"
                                                  : "another room operation is under way";
  owner_->log().Error(std::string("net: ") + what + ": " + msg);
  Fail([onFail, e, msg](Callbacks& c) { (c.*onFail)(e, msg); });
  return false;
}

bool Client::joinLobby() {
  if (offline_) {
    owner_->log().Error("net: there is no lobby in offline mode");
    return false;
  }
  if (state_ != State::Connected) {
    owner_->log().Error("net: joinLobby needs a connection and no room");
    return false;
  }
  return Send(JoinLobby{});
}

// Common path of the join and create calls. The state turns to Joining only after the message went
// to the link, and from then on ReadyForRoomOp refuses a second request. A message that cannot be
// sent leaves the state at Connected and returns false without calling onFail.
bool Client::BeginJoin(const char* what, void (Callbacks::*onFail)(Err, const std::string&), const Message& request) {
  if (!ReadyForRoomOp(what, onFail)) return false;
  if (!Send(request)) return false;
  state_ = State::Joining;
  return true;
}

bool Client::createRoom(const std::string& name, const RoomOptions& options) {
  return BeginJoin("createRoom", &Callbacks::onCreateFailed, CreateRoom{name, Wire(options), SelfInit()});
}

// Offline, every join makes the one local room.
bool Client::joinRoom(const std::string& name) {
  if (offline_) return createRoom(name);
  return BeginJoin("joinRoom", &Callbacks::onJoinFailed, JoinRoom{name, SelfInit()});
}

bool Client::joinRandom() {
  if (offline_) return createRoom("");
  return BeginJoin("joinRandom", &Callbacks::onRandomJoinFailed, JoinRandom{SelfInit()});
}

bool Client::joinOrCreate(const std::string& name, const RoomOptions& options) {
  if (offline_) return createRoom(name, options);
  return BeginJoin("joinOrCreate", &Callbacks::onJoinFailed, JoinOrCreate{name, Wire(options), SelfInit()});
}

bool Client::joinRandomOrCreate() {
  if (offline_) return createRoom("");
  return BeginJoin("joinRandomOrCreate", &Callbacks::onRandomJoinFailed, JoinRandomOrCreate{SelfInit()});
}

bool Client::leaveRoom() {
  if (!inRoom()) {
    owner_->log().Error("net: leaveRoom outside a room");
    return false;
  }
  if (!Send(LeaveRoom{})) return false;
  // The room stays in place for now; this state only keeps further room operations out.
  state_ = State::Leaving;
  return true;
}

bool Client::setRoomProps(const Props& props, const Props* expected, std::function<void(bool)> done) {
  // Every refusal logs, reports false to done in a later dispatch and returns false, so a caller
  // that waits on done is not left hanging.
  auto refuse = [&](const std::string& why) {
    owner_->log().Error("net: setRoomProps: " + why);
    if (done) Later([done] { done(false); });
    return false;
  };
  if (!inRoom()) return refuse("not in a room");
  // Other players may set the remaining keys; one reserved key refuses the whole request, so it is
  // never applied in part.
  if (!isMaster())
    for (auto& [k, v] : props)
      if (kMasterOnlyRoomKeys.count(k)) return refuse("only the master client may set '" + k + "'");
  uint32_t req = nextReq_++;
  // Whether there is a condition travels as its own flag, so an empty set of expected values
  // differs from none.
  if (!Send(SetRoomProps{req, props, expected != nullptr, expected ? *expected : Props{}})) return refuse("the values cannot be sent");
  // Kept under the request number until the answer comes or LeaveRoomLocally reports false.
  if (done) propsDone_[req] = std::move(done);
  return true;
}

// Sets this player's properties, in the room or ahead of one. The user id key is taken out first.
// Unconditional changes are also kept in pendingProps_, so they go along into the next room;
// conditional ones are not, since the service may turn them down.
bool Client::setPlayerProps(const Props& propsIn, const Props* expected, std::function<void(bool)> done) {
  Props props = propsIn;
  if (props.erase(kUserIdKey)) owner_->log().Error("net: '" + kUserIdKey + "' is set by the service and was left out");
  // Nothing is left to set and nothing to check, for example when the user id was the only key.
  if (props.empty() && !expected) {
    if (done) Later([done] { done(false); });
    return false;
  }
  if (!inRoom()) {
    // Outside a room the change succeeds at once, even if expected values were given; SelfInit
    // carries it into the next join.
    ApplyPropChanges(pendingProps_, props);
    if (done) Later([done] { done(true); });
    return true;
  }
  uint32_t req = nextReq_++;
  if (!Send(SetPlayerProps{req, props, expected != nullptr, expected ? *expected : Props{}})) {
    if (done) Later([done] { done(false); });
    return false;
  }
  // Kept for the next room as well.
  if (!expected) ApplyPropChanges(pendingProps_, props);
  if (done) propsDone_[req] = std::move(done);
  return true;
}

bool Client::setRoomOpen(bool open) {
  if (!isMaster()) {
    owner_->log().Error("net: only the master client may open or close the room");
    return false;
  }
  // setOpen says which flag the message is about, so the room's visibility is not touched.
  SetRoomFlags f;
  f.setOpen = true;
  f.open = open;
  return Send(f);
}

bool Client::setRoomVisible(bool visible) {
  if (!isMaster()) {
    owner_->log().Error("net: only the master client may show or hide the room");
    return false;
  }
  // The counterpart of setRoomOpen: only the visibility is marked as set.
  SetRoomFlags f;
  f.setVisible = true;
  f.visible = visible;
  return Send(f);
}

bool Client::loadLevel(const std::string& scene) {
  engine::CurrentClientScope scope(*owner_);
  if (!owner_->scene().LoadScene(scene)) return false;
  levelPending_ = true;
  // Gated compares against this count. If it is 3 here, messages wait in inbox_ until it reaches 4
  // and the scene has started, so that they find the new scene's views.
  gateLoadCount_ = owner_->scene().loadCount();
  return true;
}

// Tells whether room messages must wait for a level load. The first check after the load finishes
// also lifts the gate, so it is not purely a query.
bool Client::Gated() {
  if (!levelPending_) return false;
  auto& sc = owner_->scene();
  if (sc.loadCount() > gateLoadCount_ && sc.sceneStarted()) {
    levelPending_ = false;
    return false;
  }
  return true;
}

// ---- views and objects ---------------------------------------------------------------------

NetView* Client::Live(int id) const { return views_.Live(id); }

NetView* Client::findView(int id) const { return Live(id); }

void Client::Register(NetView& v) { views_.Add(v); }

// Scene views use ids 1 to kIdsPerActor - 1, below those that instantiate derives from an actor
// number of 1 or more. A bad or taken id is logged and leaves the view unregistered; registering
// the same view again is fine.
void Client::RegisterSceneView(NetView& v) {
  int id = v.viewId;
  if (id <= 0 || id >= kIdsPerActor) {
    owner_->log().Error(engine::Format("net: scene view id {0} on '{1}' is outside 1..{2}", id, v.gameObject().name(),
                                       kIdsPerActor - 1));
    return;
  }
  if (NetView* other = Live(id); other && other != &v) {
    owner_->log().Error(engine::Format("net: scene view id {0} on '{1}' is already used by '{2}'", id,
                                       v.gameObject().name(), other->gameObject().name()));
    return;
  }
  // Owner 0, not instantiated, and the view is its own root, so DestroyInstantiatedWhere leaves it
  // alone.
  v.SetIdentity(id, 0, 0, false, {}, 0, id);
  Register(v);
}

void Client::ForgetView(NetView& v) { views_.Remove(v); }

// Null brings back the default pool.
void Client::setPool(std::shared_ptr<IObjectPool> pool) { pool_ = std::move(pool); }
IObjectPool& Client::pool() { return pool_ ? *pool_ : *defaultPool_; }

engine::GameObject* Client::instantiate(const std::string& templateName, const engine::Vec3& position,
                                        const engine::Quat& rotation, uint8_t group, Value data) {
  engine::CurrentClientScope scope(*owner_);
  if (!inRoom()) {
    owner_->log().Error("net: instantiate '" + templateName + "' outside a room");
    return nullptr;
  }
  if (!engine::IsFinite(position) || !engine::IsFinite(rotation)) {
    owner_->log().Error("net: instantiate '" + templateName + "' at a position or rotation that is not finite");
    return nullptr;
  }
  // The pool should hand the object over inactive: it gets its identity first and is activated at
  // the end.
  engine::GameObject* go = pool().create(templateName, position, rotation);
  if (!go) return nullptr;
  auto views = go->GetComponentsInChildren<NetView>(true);
  // The first view has to sit on the root, because its id becomes the root id of all the others.
  if (views.empty() || &views[0]->gameObject() != go || views.size() > 64) {
    owner_->log().Error("net: template '" + templateName + "' needs a NetView on its root (and at most 64 views)");
    pool().destroy(go);
    return nullptr;
  }
  // Serials must stay below kIdsPerActor, or the ids would run into the next actor's range.
  if (nextSerial_ + int32_t(views.size()) >= kIdsPerActor) {
    owner_->log().Error("net: this player has used up its view ids in the room");
    pool().destroy(go);
    return nullptr;
  }
  std::vector<int32_t> ids;
  // Each actor has its own block of ids, so clients can number objects without asking the service.
  // If kIdsPerActor were 1000, actor 2 with next serial 5 would give two views 2005 and 2006.
  for (size_t i = 0; i < views.size(); ++i) ids.push_back(localActor_ * kIdsPerActor + nextSerial_++);
  for (size_t i = 0; i < views.size(); ++i) {
    views[i]->SetIdentity(ids[i], localActor_, localActor_, true, data, group, ids[0]);
    Register(*views[i]);
  }
  // Sent before activation, so calls from enable handlers follow the creation.
  Send(Instantiate{templateName, position, rotation, group, data, ids});
  go->SetActive(true);
  return go;
}

void Client::DetachRiders(engine::GameObject& go) {
  // Another networked object riding on this one (a character in a car's seat) is not ours to
  // take along: it goes back to the scene's top level, keeping its pose and its identity.
  NetView* own = go.GetComponent<NetView>();
  // A rider is the root view of another creation. Child views made together with this object are
  // not roots, so they stay and are destroyed with it.
  for (NetView* v : go.GetComponentsInChildren<NetView>(true))
    if (v != own && v->isRoot() && &v->gameObject() != &go && (!own || v->id() != own->id()))
      v->transform().SetParent(nullptr, true);
}

void Client::DestroyLocal(engine::GameObject* go, NetView& root) {
  // Read before the loop below clears the identities.
  bool fromPool = root.instantiated();
  // Has to come before the loop, which would otherwise strip the riders of their identity too.
  DetachRiders(*go);
  for (NetView* v : go->GetComponentsInChildren<NetView>(true)) {
    ForgetView(*v);
    v->ClearIdentity();
  }
  // Instantiated objects return to the pool that made them; scene objects are destroyed by the
  // scene.
  if (fromPool)
    pool().destroy(go);
  else
    owner_->scene().Destroy(go);
}

void Client::DestroyInstantiatedWhere(const std::function<bool(NetView&)>& pred) {
  // Ids are gathered first because DestroyLocal removes views from the table being walked. Each is
  // looked up again afterwards, as destroying one object may have taken another with it.
  std::vector<int> roots;
  views_.ForEachLive([&](NetView& v) {
    if (v.instantiated() && v.isRoot() && pred(v)) roots.push_back(v.id());
  });
  for (int id : roots)
    if (NetView* v = Live(id)) DestroyLocal(&v->gameObject(), *v);
}

bool Client::destroy(engine::GameObject* go) {
  engine::CurrentClientScope scope(*owner_);
  if (!go) return false;
  NetView* v = go->GetComponent<NetView>();
  // Also rejects a view whose id now belongs to another view.
  if (!v || !v->id() || Live(v->id()) != v) {
    owner_->log().Error("net: destroy of '" + go->name() + "', which is not a networked object");
    return false;
  }
  // Nobody else shares the object outside a room, so neither ownership nor a message matters.
  if (!inRoom()) {
    DestroyLocal(go, *v);
    return true;
  }
  if (!v->isMine()) {
    owner_->log().Error(engine::Format("net: only the owner may destroy '{0}' (view {1}, owner {2})", go->name(), v->id(),
                                       v->controller()));
    return false;
  }
  // Sent first, while the view still has its id.
  Send(Destroy{v->id()});
  DestroyLocal(go, *v);
  return true;
}

bool Client::destroyPlayerObjects(int actor) {
  if (!inRoom()) {
    owner_->log().Error("net: destroyPlayerObjects outside a room");
    return false;
  }
  if (actor != localActor_ && !isMaster()) {
    owner_->log().Error("net: only the master client may destroy another player's objects");
    return false;
  }
  Send(DestroyPlayerObjects{actor});
  // Applied here at once, without waiting for the service. Scene views are left alone, even those
  // the actor owns.
  DestroyInstantiatedWhere([actor](NetView& v) { return v.owner() == actor; });
  return true;
}

bool Client::destroyAllInRoom() {
  if (!inRoom()) {
    owner_->log().Error("net: destroyAllInRoom outside a room");
    return false;
  }
  if (!isMaster()) {
    owner_->log().Error("net: only the master client may destroy every networked object of the room");
    return false;
  }
  Send(DestroyAll{});
  DestroyInstantiatedWhere([](NetView&) { return true; });
  return true;
}

bool Client::transferOwnership(NetView& view, int actor) {
  int id = view.id();
  auto fail = [&](const std::string& why) {
    owner_->log().Error(engine::Format("net: ownership of view {0} cannot go to actor {1}: {2}", id, actor, why));
    int me = localActor_;
    // Captures the id rather than the view, which may be gone by the next dispatch; in that case
    // no callback is made.
    Later([this, id, me] {
      if (NetView* v = Live(id)) ForEachCallback([v, me](Callbacks& c) { c.onOwnershipTransferFailed(*v, me); });
    });
    return false;
  };
  if (!inRoom()) return fail("not in a room");
  if (Live(id) != &view) return fail("not a networked view");
  if (!view.isMine()) return fail("only its owner may hand it over");
  const Player* p = player(actor);
  if (!p || p->inactive) return fail("that player is not in the room");
  // Only asks for the transfer; the view's owner is not changed here.
  return Send(TransferOwnership{id, actor});
}

bool Client::raiseEvent(uint8_t code, const Value& content, EventOptions options) {
  if (!inRoom()) {
    owner_->log().Error("net: raiseEvent outside a room");
    return false;
  }
  return Send(RaiseEvent{code, content, options.to, options.reliable});
}

// Checks a call, sends it and also runs it here when the target includes this client. A local run
// happens before this returns, so the handler's effects are visible to the caller.
bool Client::SendRpc(NetView& view, const std::string& method, Target target, std::vector<Value> args, int toActor,
                     Buffering buffering, uint32_t keep) {
  if (!inRoom()) {
    owner_->log().Error("net: call '" + method + "' outside a room");
    return false;
  }
  if (!view.id() || Live(view.id()) != &view) {
    owner_->log().Error("net: call '" + method + "' on a view without a network identity");
    return false;
  }
  if (target == Target::Player) {
    const Player* p = player(toActor);
    if (!p || p->inactive) {
      owner_->log().Error(engine::Format("net: call '{0}' to actor {1}, who is not in the room", method, toActor));
      return false;
    }
  }
  Rpc m{view.id(), method, std::move(args), target, toActor, buffering, keep};
  // A call to oneself runs at once, as a call to all does, and never goes out:
  // a frame's wait would let a trigger fire again before it lands.
  bool toSelf = target == Target::Player && toActor == localActor_;
  if (toSelf) {
    Bytes same;  // held to the same limits as a call that goes out
    if (!EncodeForSend(m, same)) return false;
  } else if (!Send(m)) {
    return false;
  }
  // Uses m.args, since args was moved into the message above.
  if (toSelf || RunsLocally(target)) DeliverRpc(view, method, m.args, MessageInfo{localActor_, serverTime(), &view});
  return true;
}

// ---- frame work ---------------------------------------------------------------------------------

void Client::SendStreams() {
  // With nobody else active in the room there is no one to read a stream.
  if (!room_ || room_->activeCount() <= 1) return;
  double now = owner_->scene().timeAsDouble();
  // The small tolerance keeps rounding from pushing a send that is due to the next frame.
  if (now + 1e-9 < nextSerialize_) return;
  double interval = 1.0 / serializationRate_;
  // Keeps to a steady beat unless it has fallen behind. At 10 per second and due at 1.0, a send at
  // 1.03 sets the next to 1.1; after a stall until 1.5 it becomes 1.6, rather than sending the
  // missed ones in a burst.
  nextSerialize_ = nextSerialize_ + interval > now ? nextSerialize_ + interval : now + interval;
  for (int id : views_.Ids()) {
    NetView* v = Live(id);
    if (!v || !v->hasObservers() || !v->isMine() || !v->gameObject().activeInHierarchy()) continue;
    auto frames = v->WriteStream(MessageInfo{localActor_, serverTime(), v});
    bool any = false;
    // If every observer wrote an empty array, nothing is sent and the sequence number is not used
    // up.
    for (auto& f : frames) any = any || !f.asArray().empty();
    if (any) Send(Stream{id, ++streamSeq_, std::move(frames)});
  }
}

void Client::SendPing() {
  // Receive reads the same link clock when the pong returns, so both ends of the round trip are
  // measured alike.
  double now = link_->LocalClock();
  if (clock_.PingDue(now)) Send(Ping{now});
}

// Decodes one message from the link. Pongs and kicks are dealt with immediately, since waiting
// behind a level load would distort the clock and hide the reason for a close; the rest goes to
// inbox_ in order.
void Client::Receive(std::span<const uint8_t> data) {
  if (!link_) return;
  Message m;
  std::string err;
  if (!Decode(data, m, &err)) {
    owner_->log().Error("net: dropped a malformed message from the service: " + err);
    return;
  }
  if (FromClient(m)) {
    owner_->log().Error(std::string("net: dropped a ") + MessageName(m.index()) + " that only clients send");
    return;
  }
  if (auto* pong = std::get_if<Pong>(&m)) {
    clock_.OnPong(pong->clientTime, pong->serverTime, link_->LocalClock());
    return;
  }
  if (auto* kick = std::get_if<proto::Kick>(&m)) {
    // Only noted here; OnClosed uses it when the link closes.
    kickCause_ = kick->cause;
    owner_->log().Warning("net: the service closes the connection: " + kick->message);
    return;
  }
  inbox_.push_back(std::move(m));
}

void Client::SendHello() {
  if (!tokenSource_) {
    Send(Hello{kProtocolVersion, lastSettings_.appId, lastSettings_.gameVersion, nickname_, lastSettings_.authToken});
    return;
  }
  engine::Task<std::string> token = tokenSource_();
  // The token may arrive after the client is destroyed. The weak pointer expires with the client,
  // so it is checked before any member is touched.
  std::weak_ptr<uint64_t> gen = linkGeneration_;
  uint64_t mine = *linkGeneration_;
  token.onDone([this, token, gen, mine] {
    auto g = gen.lock();
    // The client is gone, or this link was replaced while the token was on its way.
    if (!g || *g != mine || !link_ || offline_) return;
    // Stays empty if the token could not be had, and the hello still goes out.
    std::string text;
    if (token.succeeded()) text = token.result();
    else owner_->log().Warning("net: no sign-in token for this connection (" + token.error().message + "); connecting as a guest");
    lastSettings_.authToken = text;
    Send(Hello{kProtocolVersion, lastSettings_.appId, lastSettings_.gameVersion, nickname_, text});
    // The token can arrive outside dispatch, so the hello is not left for the next frame's flush.
    link_->Flush();
  });
}

void Client::dispatch() {
  engine::CurrentClientScope scope(*owner_);
  *offlineClock_ = owner_->scene().timeAsDouble();
  // Moved out first, so work that these functions queue waits for the next dispatch instead of
  // extending this loop.
  auto later = std::move(later_);
  later_.clear();
  for (auto& f : later) f();

  if (link_) {
    std::vector<LinkEvent> events;
    link_->Poll(events);
    std::optional<DisconnectCause> closed;
    for (auto& e : events) {
      if (e.kind == LinkEvent::Kind::Connected) {
        if (!offline_) SendHello();
        continue;
      }
      if (e.kind == LinkEvent::Kind::Closed) {
        // Remembered rather than acted on, so that messages received before the close are still
        // handled. Those held by a level load are cleared by OnClosed.
        closed = e.cause;
        break;
      }
      Receive(e.data);
    }
    // Both conditions are tested before each message, because handling one may drop the link or
    // start a level load.
    while (!inbox_.empty() && link_ && !Gated()) {
      Message m = std::move(inbox_.front());
      inbox_.pop_front();
      HandleMessage(m);
    }
    if (closed && link_) OnClosed(*closed);
    ExpireHeldStreams();
  }
  if (link_ && inRoom()) SendStreams();
  if (link_ && isConnected()) SendPing();
  // One flush at the end sends out together what callbacks, handlers, streams and the ping have
  // queued in this frame.
  if (link_) link_->Flush();
}

}  // namespace net
