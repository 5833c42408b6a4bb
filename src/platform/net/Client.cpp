#include "platform/net/Client.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "platform/net/OfflineLink.h"
#include "platform/net/ScenePool.h"

namespace net {

using namespace proto;

namespace {

const char* RuleName(SenderRule r) {
  switch (r) {
    case SenderRule::Any: return "anyone";
    case SenderRule::ViewOwner: return "the view's owner";
    case SenderRule::NotViewOwner: return "anyone but the view's owner";
    case SenderRule::Master: return "the master client";
  }
  return "?";
}

Player FromWire(const PlayerW& w, int localActor, int master) {
  Player p;
  p.actor = w.actor;
  p.nickname = w.nickname;
  p.props = w.props;
  p.inactive = w.inactive;
  p.isLocal = w.actor == localActor;
  p.isMaster = w.actor == master;
  return p;
}

void ApplyChanges(Props& target, const Props& changes) {
  for (auto& [k, v] : changes) {
    if (v.isNull())
      target.erase(k);
    else
      target[k] = v;
  }
}

}  // namespace

Client::Client(engine::Client& owner) : owner_(&owner), defaultPool_(std::make_unique<ScenePool>(owner.scene())) {}

Client::~Client() {
  frameHook_.Reset();
  if (link_) {
    Send(Goodbye{});
    link_->Flush();
    link_->Close();
  }
}

Client& Client::For(engine::Client& phone) {
  if (auto* c = phone.FindService<Client>()) return *c;
  Client& ref = phone.SetService<Client>(std::make_shared<Client>(phone));
  ref.frameHook_ = phone.AddFrameHook([&ref] { ref.dispatch(); });
  return ref;
}

Client& Client::current() { return For(engine::Client::current()); }

// ---- plumbing ----------------------------------------------------------------------

bool Client::Send(const Message& m) {
  if (!link_) return false;
  Bytes b;
  std::string err;
  if (!Encode(m, b, &err)) {
    owner_->log().Error("net: cannot send: " + err);
    return false;
  }
  link_->Send(b, IsReliable(m));
  return true;
}

void Client::ForEachCallback(const std::function<void(Callbacks&)>& fn) {
  engine::CurrentClientScope scope(*owner_);
  auto list = callbacks_;
  for (Callbacks* c : list)
    if (std::find(callbacks_.begin(), callbacks_.end(), c) != callbacks_.end()) fn(*c);
}

void Client::Fail(std::function<void(Callbacks&)> fn) {
  Later([this, fn = std::move(fn)] { ForEachCallback(fn); });
}

void Client::addCallbacks(Callbacks* c) {
  if (c && std::find(callbacks_.begin(), callbacks_.end(), c) == callbacks_.end()) callbacks_.push_back(c);
}
void Client::removeCallbacks(Callbacks* c) { std::erase(callbacks_, c); }
void Client::addEventHook(EventHook* h) {
  if (h && std::find(eventHooks_.begin(), eventHooks_.end(), h) == eventHooks_.end()) eventHooks_.push_back(h);
}
void Client::removeEventHook(EventHook* h) { std::erase(eventHooks_, h); }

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
  w.playerTtl = std::isfinite(o.playerTtl) ? o.playerTtl : -1;
  return w;
}

Player* Client::MutablePlayer(int actor) {
  if (!room_) return nullptr;
  for (auto& p : room_->players)
    if (p.actor == actor) return &p;
  return nullptr;
}

void Client::RefreshFlags() {
  if (!room_) return;
  for (auto& p : room_->players) {
    p.isLocal = p.actor == localActor_;
    p.isMaster = p.actor == master_;
  }
}

const Player& Client::localPlayer() const {
  if (room_)
    if (const Player* p = room_->player(localActor_)) return *p;
  localPlayerOut_ = Player{};
  localPlayerOut_.nickname = nickname_;
  localPlayerOut_.props = pendingProps_;
  localPlayerOut_.isLocal = true;
  return localPlayerOut_;
}

double Client::serverTime() const {
  double t = lastServerTime_;
  double shared = 0;
  if (link_ && link_->SharedClock(shared))
    t = shared;
  else if (link_ && haveOffset_)
    t = link_->LocalClock() + clockOffset_;
  // The shared clock never runs backwards for the game, whatever the estimate does.
  if (t < lastServerTime_) t = lastServerTime_;
  lastServerTime_ = t;
  return t;
}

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
    Fail([](Callbacks& c) { c.onDisconnected(DisconnectCause::ExceptionOnConnect); });
    return false;
  }
  link_ = std::move(link);
  lastSettings_ = s;
  if (!s.nickname.empty()) nickname_ = s.nickname;
  state_ = State::Connecting;
  kickCause_ = DisconnectCause::None;
  inLobby_ = false;
  rejoinPending_ = false;
  haveOffset_ = false;
  bestRtt_ = 1e9;
  nextPing_ = 0;
  return true;
}

void Client::disconnect() {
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
    std::shared_ptr<double> clock = offlineClock_;
    link_ = std::make_unique<OfflineLink>([clock] { return *clock; }, &owner_->log());
    // The local room logic answers at once: rooms can be made right away.
    Send(Hello{kProtocolVersion, settings_.appId, settings_.gameVersion, nickname_, ""});
    state_ = State::Connected;
    inLobby_ = false;
    return true;
  }
  if (link_) {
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
  auto ticket = lastTicket_;
  if (!connect(lastSettings_)) return false;
  ticket_ = ticket;
  rejoinPending_ = true;
  return true;
}

void Client::setNickname(std::string name) {
  nickname_ = std::move(name);
  if (inRoom()) Send(SetNickname{nickname_});
}

void Client::OnClosed(DisconnectCause cause) {
  DisconnectCause c = kickCause_ != DisconnectCause::None ? kickCause_ : cause;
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
  ForEachCallback([c](Callbacks& cb) { cb.onDisconnected(c); });
}

void Client::LeaveRoomLocally() {
  if (!room_) {
    localActor_ = 0;
    master_ = 0;
    return;
  }
  // What the room made goes with it; scene views stay, back with the room.
  DestroyInstantiatedWhere([](NetView&) { return true; });
  for (auto& [id, e] : views_)
    if (NetView* v = Live(id)) v->SetOwner(0);
  room_.reset();
  localActor_ = 0;
  master_ = 0;
  levelPending_ = false;
  auto pending = std::move(propsDone_);
  propsDone_.clear();
  for (auto& entry : pending)
    if (auto done = entry.second) Later([done] { done(false); });
}

// ---- lobby and rooms ---------------------------------------------------------------------

bool Client::ReadyForRoomOp(const char* what, void (Callbacks::*onFail)(Err, const std::string&)) {
  if (state_ == State::Connected) return true;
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

bool Client::createRoom(const std::string& name, const RoomOptions& options) {
  if (!ReadyForRoomOp("createRoom", &Callbacks::onCreateFailed)) return false;
  if (!Send(CreateRoom{name, Wire(options), SelfInit()})) return false;
  state_ = State::Joining;
  return true;
}

bool Client::joinRoom(const std::string& name) {
  if (offline_) return createRoom(name);  // offline, joining is making the one room
  if (!ReadyForRoomOp("joinRoom", &Callbacks::onJoinFailed)) return false;
  if (!Send(JoinRoom{name, SelfInit()})) return false;
  state_ = State::Joining;
  return true;
}

bool Client::joinRandom() {
  if (offline_) return createRoom("");
  if (!ReadyForRoomOp("joinRandom", &Callbacks::onRandomJoinFailed)) return false;
  if (!Send(JoinRandom{SelfInit()})) return false;
  state_ = State::Joining;
  return true;
}

bool Client::joinOrCreate(const std::string& name, const RoomOptions& options) {
  if (offline_) return createRoom(name, options);
  if (!ReadyForRoomOp("joinOrCreate", &Callbacks::onJoinFailed)) return false;
  if (!Send(JoinOrCreate{name, Wire(options), SelfInit()})) return false;
  state_ = State::Joining;
  return true;
}

bool Client::joinRandomOrCreate() {
  if (offline_) return createRoom("");
  if (!ReadyForRoomOp("joinRandomOrCreate", &Callbacks::onRandomJoinFailed)) return false;
  if (!Send(JoinRandomOrCreate{SelfInit()})) return false;
  state_ = State::Joining;
  return true;
}

bool Client::leaveRoom() {
  if (!inRoom()) {
    owner_->log().Error("net: leaveRoom outside a room");
    return false;
  }
  if (!Send(LeaveRoom{})) return false;
  state_ = State::Leaving;
  return true;
}

bool Client::setRoomProps(const Props& props, const Props* expected, std::function<void(bool)> done) {
  auto refuse = [&](const std::string& why) {
    owner_->log().Error("net: setRoomProps: " + why);
    if (done) Later([done] { done(false); });
    return false;
  };
  if (!inRoom()) return refuse("not in a room");
  if (!isMaster())
    for (auto& [k, v] : props)
      if (kMasterOnlyRoomKeys.count(k)) return refuse("only the master client may set '" + k + "'");
  uint32_t req = nextReq_++;
  if (!Send(SetRoomProps{req, props, expected != nullptr, expected ? *expected : Props{}})) return refuse("the values cannot be sent");
  if (done) propsDone_[req] = std::move(done);
  return true;
}

bool Client::setPlayerProps(const Props& propsIn, const Props* expected, std::function<void(bool)> done) {
  Props props = propsIn;
  if (props.erase(kUserIdKey)) owner_->log().Error("net: '" + kUserIdKey + "' is set by the service and was left out");
  if (props.empty() && !expected) {
    if (done) Later([done] { done(false); });
    return false;
  }
  if (!inRoom()) {
    ApplyChanges(pendingProps_, props);
    if (done) Later([done] { done(true); });
    return true;
  }
  uint32_t req = nextReq_++;
  if (!Send(SetPlayerProps{req, props, expected != nullptr, expected ? *expected : Props{}})) {
    if (done) Later([done] { done(false); });
    return false;
  }
  // Kept for the next room as well.
  if (!expected) ApplyChanges(pendingProps_, props);
  if (done) propsDone_[req] = std::move(done);
  return true;
}

bool Client::setRoomOpen(bool open) {
  if (!isMaster()) {
    owner_->log().Error("net: only the master client may open or close the room");
    return false;
  }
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
  SetRoomFlags f;
  f.setVisible = true;
  f.visible = visible;
  return Send(f);
}

bool Client::loadLevel(const std::string& scene) {
  engine::CurrentClientScope scope(*owner_);
  if (!owner_->scene().LoadScene(scene)) return false;
  levelPending_ = true;
  gateLoadCount_ = owner_->scene().loadCount();
  return true;
}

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

NetView* Client::Live(int id) const {
  auto it = views_.find(id);
  if (it == views_.end()) return nullptr;
  auto life = it->second.life.lock();
  // Alive is enough: a pool's recycling makes game Refs stale, not the service's own entry.
  if (!life || !life->alive || it->second.view->id() != id) return nullptr;
  return it->second.view;
}

NetView* Client::findView(int id) const { return Live(id); }

void Client::Register(NetView& v) { views_[v.id()] = ViewEntry{&v, v.lifeToken()}; }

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
  v.SetIdentity(id, 0, 0, false, {}, 0, id);
  Register(v);
}

void Client::ForgetView(NetView& v) {
  auto it = views_.find(v.id());
  if (it != views_.end() && it->second.view == &v) views_.erase(it);
}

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
  engine::GameObject* go = pool().create(templateName, position, rotation);
  if (!go) return nullptr;
  auto views = go->GetComponentsInChildren<NetView>(true);
  if (views.empty() || &views[0]->gameObject() != go || views.size() > 64) {
    owner_->log().Error("net: template '" + templateName + "' needs a NetView on its root (and at most 64 views)");
    pool().destroy(go);
    return nullptr;
  }
  if (nextSerial_ + int32_t(views.size()) >= kIdsPerActor) {
    owner_->log().Error("net: this player has used up its view ids in the room");
    pool().destroy(go);
    return nullptr;
  }
  std::vector<int32_t> ids;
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

void Client::DestroyLocal(engine::GameObject* go, NetView& root) {
  bool fromPool = root.instantiated();
  for (NetView* v : go->GetComponentsInChildren<NetView>(true)) {
    ForgetView(*v);
    v->ClearIdentity();
  }
  if (fromPool)
    pool().destroy(go);
  else
    owner_->scene().Destroy(go);
}

void Client::DestroyInstantiatedWhere(const std::function<bool(NetView&)>& pred) {
  std::vector<int> roots;
  for (auto& [id, e] : views_)
    if (NetView* v = Live(id); v && v->instantiated() && v->isRoot() && pred(*v)) roots.push_back(id);
  for (int id : roots)
    if (NetView* v = Live(id)) DestroyLocal(&v->gameObject(), *v);
}

bool Client::destroy(engine::GameObject* go) {
  engine::CurrentClientScope scope(*owner_);
  if (!go) return false;
  NetView* v = go->GetComponent<NetView>();
  if (!v || !v->id() || Live(v->id()) != v) {
    owner_->log().Error("net: destroy of '" + go->name() + "', which is not a networked object");
    return false;
  }
  if (!inRoom()) {
    DestroyLocal(go, *v);
    return true;
  }
  if (!v->isMine()) {
    owner_->log().Error(engine::Format("net: only the owner may destroy '{0}' (view {1}, owner {2})", go->name(), v->id(),
                                       v->controller()));
    return false;
  }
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
  return Send(TransferOwnership{id, actor});
}

bool Client::raiseEvent(uint8_t code, const Value& content, EventOptions options) {
  if (!inRoom()) {
    owner_->log().Error("net: raiseEvent outside a room");
    return false;
  }
  return Send(RaiseEvent{code, content, options.to, options.reliable});
}

bool Client::SendRpc(NetView& view, const std::string& method, Target target, std::vector<Value> args, int toActor,
                     Buffering buffering) {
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
  Rpc m{view.id(), method, std::move(args), target, toActor, buffering};
  if (!Send(m)) return false;
  if (RunsLocally(target)) DeliverRpc(view, method, m.args, MessageInfo{localActor_, serverTime(), &view});
  return true;
}

bool Client::DeliverRpc(NetView& view, const std::string& method, const std::vector<Value>& args,
                        const MessageInfo& info) {
  engine::CurrentClientScope scope(*owner_);
  const NetView::Handler* found = view.findHandler(method);
  auto drop = [&](const std::string& why) {
    owner_->log().Error(engine::Format("net: call '{0}' on view {1} from actor {2} dropped: {3}", method, view.id(),
                                       info.sender, why));
    return false;
  };
  if (!found) return drop("no such handler");
  NetView::Handler h = *found;  // a handler may register others meanwhile
  auto life = h.life.lock();
  if (!life || !life->alive) return drop("its handler is gone");
  bool allowed = true;
  switch (h.rule) {
    case SenderRule::Any: break;
    case SenderRule::ViewOwner: allowed = info.sender == view.controller(); break;
    case SenderRule::NotViewOwner: allowed = info.sender != view.controller(); break;
    case SenderRule::Master: allowed = info.sender == master_; break;
  }
  if (!allowed) return drop(std::string("only ") + RuleName(h.rule) + " may send it");
  std::string err;
  if (!h.invoke(args, info, err)) return drop(err);
  return true;
}

// ---- frame work ---------------------------------------------------------------------------------

void Client::SendStreams() {
  if (!room_ || room_->activeCount() <= 1) return;
  double now = owner_->scene().timeAsDouble();
  if (now + 1e-9 < nextSerialize_) return;
  double interval = 1.0 / serializationRate_;
  nextSerialize_ = nextSerialize_ + interval > now ? nextSerialize_ + interval : now + interval;
  std::vector<int> ids;
  for (auto& [id, e] : views_) ids.push_back(id);
  for (int id : ids) {
    NetView* v = Live(id);
    if (!v || !v->hasObservers() || !v->isMine() || !v->gameObject().activeInHierarchy()) continue;
    auto frames = v->WriteStream(MessageInfo{localActor_, serverTime(), v});
    bool any = false;
    for (auto& f : frames) any = any || !f.asArray().empty();
    if (any) Send(Stream{id, ++streamSeq_, std::move(frames)});
  }
}

void Client::SendPing() {
  double now = link_->LocalClock();
  if (now < nextPing_) return;
  nextPing_ = now + 1.0;
  Send(Ping{now});
}

void Client::dispatch() {
  engine::CurrentClientScope scope(*owner_);
  *offlineClock_ = owner_->scene().timeAsDouble();
  auto later = std::move(later_);
  later_.clear();
  for (auto& f : later) f();

  if (link_) {
    std::vector<LinkEvent> events;
    link_->Poll(events);
    std::optional<DisconnectCause> closed;
    for (auto& e : events) {
      if (e.kind == LinkEvent::Kind::Connected) {
        if (!offline_) Send(Hello{kProtocolVersion, lastSettings_.appId, lastSettings_.gameVersion, nickname_, lastSettings_.authToken});
        continue;
      }
      if (e.kind == LinkEvent::Kind::Closed) {
        closed = e.cause;
        break;
      }
      Message m;
      std::string err;
      if (!Decode(e.data, m, &err)) {
        owner_->log().Error("net: dropped a malformed message from the service: " + err);
        continue;
      }
      if (FromClient(m)) {
        owner_->log().Error(std::string("net: dropped a ") + MessageName(m.index()) + " that only clients send");
        continue;
      }
      if (auto* pong = std::get_if<Pong>(&m)) {
        double rtt = std::max(0.0, link_->LocalClock() - pong->clientTime);
        pingMs_ = int(rtt * 1000 + 0.5);
        bestRtt_ *= 1.05;  // old samples age out
        if (rtt <= bestRtt_) {
          bestRtt_ = rtt;
          clockOffset_ = pong->serverTime + rtt / 2 - link_->LocalClock();
          haveOffset_ = true;
        }
        continue;
      }
      if (auto* kick = std::get_if<proto::Kick>(&m)) {
        kickCause_ = kick->cause;
        owner_->log().Warning("net: the service closes the connection: " + kick->message);
        continue;
      }
      inbox_.push_back(std::move(m));
    }
    while (!inbox_.empty() && link_ && !Gated()) {
      Message m = std::move(inbox_.front());
      inbox_.pop_front();
      HandleMessage(m);
    }
    if (closed && link_) OnClosed(*closed);
  }
  if (link_ && inRoom()) SendStreams();
  if (link_ && isConnected()) SendPing();
  if (link_) link_->Flush();
}

// ---- what arrives ----------------------------------------------------------------------------------

struct ClientHandlers {
  Client& c;
  engine::Log& log() { return c.owner_->log(); }

  void operator()(Welcome& m) {
    if (c.offline_) {
      c.ForEachCallback([](Callbacks& cb) { cb.onConnected(); });
      return;
    }
    c.state_ = Client::State::Connected;
    c.clockOffset_ = m.serverTime - c.link_->LocalClock();
    c.haveOffset_ = true;
    if (c.rejoinPending_ && c.ticket_) {
      c.Send(Rejoin{c.ticket_->room, c.ticket_->actor, c.ticket_->token, c.SelfInit()});
      c.state_ = Client::State::Joining;
      return;
    }
    c.ForEachCallback([](Callbacks& cb) { cb.onConnected(); });
  }
  void operator()(LobbyJoined&) {
    c.inLobby_ = true;
    c.ForEachCallback([](Callbacks& cb) { cb.onLobbyJoined(); });
  }
  void operator()(RoomList& m) {
    c.roomList_.clear();
    for (auto& e : m.rooms) c.roomList_.push_back(RoomEntry{e.name, e.players, e.maxPlayers, e.open, e.lobbyProps});
    auto list = c.roomList_;
    c.ForEachCallback([&list](Callbacks& cb) { cb.onRoomList(list); });
  }
  void operator()(OpFailed& m) {
    if (m.op == Op::Lobby || m.op == Op::Other) {
      log().Error("net: the service refused: " + m.message);
      return;
    }
    if (c.state_ == Client::State::Joining) c.state_ = Client::State::Connected;
    bool wasRejoin = c.rejoinPending_ || m.op == Op::Rejoin;
    c.rejoinPending_ = false;
    if (wasRejoin) c.ticket_.reset();
    Err err = m.err;
    std::string msg = m.message;
    switch (m.op) {
      case Op::Create: c.ForEachCallback([&](Callbacks& cb) { cb.onCreateFailed(err, msg); }); break;
      case Op::JoinRandom: c.ForEachCallback([&](Callbacks& cb) { cb.onRandomJoinFailed(err, msg); }); break;
      default: c.ForEachCallback([&](Callbacks& cb) { cb.onJoinFailed(err, msg); }); break;
    }
  }
  void operator()(RoomJoined& m) {
    Room r;
    r.name = m.room.name;
    r.maxPlayers = m.room.maxPlayers;
    r.open = m.room.open;
    r.visible = m.room.visible;
    r.props = m.room.props;
    r.lobbyKeys = m.room.lobbyKeys;
    r.playerTtl = m.room.playerTtl;
    for (auto& p : m.room.players) r.players.push_back(FromWire(p, m.localActor, m.master));
    std::sort(r.players.begin(), r.players.end(), [](const Player& a, const Player& b) { return a.actor < b.actor; });
    c.room_ = std::move(r);
    c.localActor_ = m.localActor;
    c.master_ = m.master;
    c.nextSerial_ = std::max<int32_t>(1, m.nextViewSerial);
    c.ticket_ = Client::RejoinTicket{m.room.name, m.localActor, m.rejoinToken};
    c.state_ = Client::State::InRoom;
    c.inLobby_ = false;
    c.rejoinPending_ = false;
    c.nextSerialize_ = 0;
    bool created = m.created;
    if (created) c.ForEachCallback([](Callbacks& cb) { cb.onRoomCreated(); });
    // A level loaded from here holds back what follows until its scene has started.
    c.ForEachCallback([](Callbacks& cb) { cb.onRoomJoined(); });
  }
  void operator()(RoomLeft&) {
    c.LeaveRoomLocally();
    c.state_ = Client::State::Connected;
    c.ticket_.reset();
    c.ForEachCallback([](Callbacks& cb) { cb.onRoomLeft(); });
    // Back with the service, outside any room.
    c.ForEachCallback([](Callbacks& cb) { cb.onConnected(); });
  }
  void operator()(PlayerJoined& m) {
    if (!c.room_) return;
    Player p = FromWire(m.player, c.localActor_, c.master_);
    if (Player* existing = c.MutablePlayer(p.actor)) {
      *existing = p;
    } else {
      auto& list = c.room_->players;
      list.insert(std::upper_bound(list.begin(), list.end(), p, [](const Player& a, const Player& b) { return a.actor < b.actor; }), p);
    }
    Player copy = *c.MutablePlayer(p.actor);
    c.ForEachCallback([&copy](Callbacks& cb) { cb.onPlayerEntered(copy); });
  }
  void operator()(PlayerLeft& m) {
    if (!c.room_) return;
    Player* p = c.MutablePlayer(m.actor);
    if (!p) return;
    if (!m.final) {
      p->inactive = true;
      return;
    }
    Player copy = *p;
    std::erase_if(c.room_->players, [&](const Player& x) { return x.actor == m.actor; });
    c.ForEachCallback([&copy](Callbacks& cb) { cb.onPlayerLeft(copy); });
    // Scene views the leaver held go back to the room.
    for (auto& [id, e] : c.views_)
      if (NetView* v = c.Live(id); v && !v->instantiated() && v->owner() == m.actor) v->SetOwner(0);
  }
  void operator()(MasterChanged& m) {
    c.master_ = m.actor;
    c.RefreshFlags();
    if (const Player* p = c.player(m.actor)) {
      Player copy = *p;
      c.ForEachCallback([&copy](Callbacks& cb) { cb.onMasterChanged(copy); });
    }
  }
  void operator()(RoomPropsChanged& m) {
    if (!c.room_) return;
    ApplyChanges(c.room_->props, m.changed);
    c.ForEachCallback([&m](Callbacks& cb) { cb.onRoomPropsChanged(m.changed); });
  }
  void operator()(PlayerPropsChanged& m) {
    Player* p = c.MutablePlayer(m.actor);
    if (!p) return;
    ApplyChanges(p->props, m.changed);
    if (m.nicknameChanged) p->nickname = m.nickname;
    Player copy = *p;
    c.ForEachCallback([&](Callbacks& cb) { cb.onPlayerPropsChanged(copy, m.changed); });
  }
  void operator()(RoomFlagsChanged& m) {
    if (!c.room_) return;
    c.room_->open = m.open;
    c.room_->visible = m.visible;
  }
  void operator()(PropsResult& m) {
    auto it = c.propsDone_.find(m.req);
    if (!m.ok) log().Warning("net: a property change was not made: " + m.message);
    if (it == c.propsDone_.end()) return;
    auto done = std::move(it->second);
    c.propsDone_.erase(it);
    if (done) done(m.ok);
  }
  void operator()(Instantiated& m) {
    if (!c.room_) return;
    for (int32_t id : m.ids)
      if (c.Live(id)) {
        log().Error(engine::Format("net: creation of '{0}' by actor {1} uses view id {2}, which is taken", m.tmpl, m.creator, id));
        return;
      }
    engine::GameObject* go = c.pool().create(m.tmpl, m.pos, m.rot);
    if (!go) {
      log().Error(engine::Format("net: cannot create '{0}' for actor {1}", m.tmpl, m.creator));
      return;
    }
    auto views = go->GetComponentsInChildren<NetView>(true);
    if (views.size() != m.ids.size() || &views[0]->gameObject() != go) {
      log().Error(engine::Format("net: '{0}' has {1} views here but {2} at its creator", m.tmpl, views.size(), m.ids.size()));
      c.pool().destroy(go);
      return;
    }
    for (size_t i = 0; i < views.size(); ++i) {
      views[i]->SetIdentity(m.ids[i], i == 0 ? m.owner : m.creator, m.creator, true, m.data, m.group, m.ids[0]);
      c.Register(*views[i]);
    }
    go->SetActive(true);
  }
  void operator()(Destroyed& m) {
    NetView* v = c.Live(m.viewId);
    if (!v) {
      log().Error(engine::Format("net: destroy of unknown view {0} from actor {1}", m.viewId, m.sender));
      return;
    }
    c.DestroyLocal(&v->gameObject(), *v);
  }
  void operator()(PlayerObjectsDestroyed& m) {
    int actor = m.actor;
    c.DestroyInstantiatedWhere([actor](NetView& v) { return v.owner() == actor; });
  }
  void operator()(AllDestroyed&) {
    c.DestroyInstantiatedWhere([](NetView&) { return true; });
  }
  void operator()(RpcCall& m) {
    NetView* v = c.Live(m.viewId);
    if (!v) {
      log().Error(engine::Format("net: call '{0}' to unknown view {1} from actor {2} dropped", m.method, m.viewId, m.sender));
      return;
    }
    c.DeliverRpc(*v, m.method, m.args, MessageInfo{m.sender, m.sentTime, v});
  }
  void operator()(StreamData& m) {
    NetView* v = c.Live(m.viewId);
    if (!v) {
      log().Error(engine::Format("net: stream to unknown view {0} from actor {1} dropped", m.viewId, m.sender));
      return;
    }
    if (m.sender != v->controller()) {
      log().Error(engine::Format("net: stream of view {0} from actor {1}, who does not own it, dropped", m.viewId, m.sender));
      return;
    }
    if (m.seq <= v->lastStreamSeq_) return;  // an older state: the latest wins
    v->lastStreamSeq_ = m.seq;
    v->ReadStream(m.frames, MessageInfo{m.sender, m.sentTime, v});
  }
  void operator()(EventData& m) {
    auto hooks = c.eventHooks_;
    for (EventHook* h : hooks)
      if (std::find(c.eventHooks_.begin(), c.eventHooks_.end(), h) != c.eventHooks_.end() && *h) (*h)(m.code, m.content, m.sender);
  }
  void operator()(OwnerChanged& m) {
    NetView* v = c.Live(m.viewId);
    if (!v) {
      log().Warning(engine::Format("net: ownership change of unknown view {0}", m.viewId));
      return;
    }
    v->SetOwner(m.owner);
    int prev = m.previous;
    c.ForEachCallback([v, prev](Callbacks& cb) { cb.onOwnershipTransferred(*v, prev); });
  }
  void operator()(OwnershipRefused& m) {
    log().Error(engine::Format("net: ownership of view {0} was not handed over: {1}", m.viewId, m.reason));
    if (NetView* v = c.Live(m.viewId)) {
      int req = m.requester;
      c.ForEachCallback([v, req](Callbacks& cb) { cb.onOwnershipTransferFailed(*v, req); });
    }
  }
  void operator()(Refused& m) { log().Error("net: the room service refused a request: " + m.message); }
  template <class M>
  void operator()(M&) {}  // client messages never get here; pongs and kicks are taken at once
};

void Client::HandleMessage(Message& m) {
  ClientHandlers h{*this};
  std::visit(h, m);
}

}  // namespace net
