// What arrives from the room service, one handler a message kind, and the
// receive rule for calls (also run at once for a sender's own call to all).
#include <algorithm>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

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
  // The switch has no default, so a value outside the four rules ends up here and still yields a
  // printable name.
  return "?";
}

// The two flags come from comparing actor numbers at this moment: with local actor 3 and master 1,
// the player with actor 3 comes out local and not master. A later change of master has to refresh
// them.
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

}  // namespace

// Looks up the handler, checks that its registrant still lives, checks the sender against the
// rule, then runs it. Each refusal goes through drop, which logs the reason and returns false;
// true means the handler took the arguments.
bool Client::DeliverRpc(NetView& view, const std::string& method, const std::vector<Value>& args,
                        const MessageInfo& info, const bool* senderOwned, const bool* senderWasMaster) {
  engine::CurrentClientScope scope(*owner_);
  const NetView::Handler* found = view.findHandler(method);
  auto drop = [&](const std::string& why) {
    owner_->log().Error(engine::Format("net: call '{0}' on view {1} from actor {2} dropped: {3}", method, view.id(),
                                       info.sender, why));
    return false;
  };
  if (!found) return drop("no such handler");
  NetView::Handler h = *found;  // a handler may register others meanwhile
  // An expired record and one marked not alive both count as gone. The locked pointer keeps the
  // record itself in being until this function returns.
  auto life = h.life.lock();
  if (!life || !life->alive) return drop("its handler is gone");
  bool allowed = true;
  switch (h.rule) {
    case SenderRule::Any: break;
    // Without a recorded flag the sender is compared with the present controller. With one, only
    // the flag counts: if actor 2 called while owning the view and it has since passed to actor 3,
    // the replayed call is still accepted.
    case SenderRule::ViewOwner: allowed = senderOwned ? *senderOwned : info.sender == view.controller(); break;
    case SenderRule::NotViewOwner: allowed = senderOwned ? !*senderOwned : info.sender != view.controller(); break;
    case SenderRule::Master: allowed = senderWasMaster ? *senderWasMaster : info.sender == master_; break;
  }
  if (!allowed) return drop(std::string("only ") + RuleName(h.rule) + " may send it");
  std::string err;
  int id = view.id();  // the handler may take the view away
  if (!h.invoke(args, info, err)) return drop(err);
  if (callTap_) callTap_(id, method, info.sender);
  return true;
}

// A visitor made anew for each message. It keeps no state but the reference, and as a friend it
// changes the client's private fields directly.
struct ClientHandlers {
  Client& c;
  engine::Log& log() { return c.owner_->log(); }

  void operator()(Welcome& m) {
    // Offline there is no server clock to follow and no seat to take back, so the welcome is only
    // announced.
    if (c.offline_) {
      c.ForEachCallback([](Callbacks& cb) { cb.onConnected(); });
      return;
    }
    c.state_ = Client::State::Connected;
    c.clock_.OnWelcome(m.serverTime, c.link_->LocalClock());
    // A rejoin goes straight on to Joining without onConnected; what the callbacks hear next is
    // onRoomJoined or, if the seat is refused, onJoinFailed.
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
    // Callbacks read a copy, so the list stays whole under them even if one of them makes
    // roomList_ change.
    auto list = c.roomList_;
    c.ForEachCallback([&list](Callbacks& cb) { cb.onRoomList(list); });
  }
  void operator()(OpFailed& m) {
    // These two kinds belong to no join, so they are only logged; the state and the rejoin ticket
    // stay as they are.
    if (m.op == Op::Lobby || m.op == Op::Other) {
      log().Error("net: the service refused: " + m.message);
      return;
    }
    // Set before the callbacks run, so one that tries another room from its failure call finds the
    // client Connected again and not still Joining.
    if (c.state_ == Client::State::Joining) c.state_ = Client::State::Connected;
    bool wasRejoin = c.rejoinPending_ || m.op == Op::Rejoin;
    c.rejoinPending_ = false;
    // A refused ticket is dropped, so a later welcome cannot ask for the same seat with it.
    if (wasRejoin) c.ticket_.reset();
    Err err = m.err;
    std::string msg = m.message;
    switch (m.op) {
      case Op::Create: c.ForEachCallback([&](Callbacks& cb) { cb.onCreateFailed(err, msg); }); break;
      case Op::JoinRandom: c.ForEachCallback([&](Callbacks& cb) { cb.onRandomJoinFailed(err, msg); }); break;
      // Every other operation, a rejoin among them, is reported as a failed join.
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
    // The list is kept in rising actor order from here on; PlayerJoined relies on it for its
    // binary search.
    std::sort(r.players.begin(), r.players.end(), [](const Player& a, const Player& b) { return a.actor < b.actor; });
    c.room_ = std::move(r);
    c.localActor_ = m.localActor;
    c.master_ = m.master;
    // Serials start at 1 or above: a 0 or a negative number from the service becomes 1, while 7
    // stays 7.
    c.nextSerial_ = std::max<int32_t>(1, m.nextViewSerial);
    c.ticket_ = Client::RejoinTicket{m.room.name, m.localActor, m.rejoinToken};
    c.state_ = Client::State::InRoom;
    c.inLobby_ = false;
    c.rejoinPending_ = false;
    c.nextSerialize_ = 0;
    bool created = m.created;
    // All room fields are set by now, so callbacks can read the room. A newly made room gives
    // onRoomCreated first and then onRoomJoined as well.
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
    // A player may still be listed, for instance one kept as inactive after a leave that was not
    // final. The entry is then replaced in place, so no actor appears twice, and onPlayerEntered
    // is raised all the same.
    if (Player* existing = c.MutablePlayer(p.actor)) {
      *existing = p;
    } else {
      auto& list = c.room_->players;
      // Inserts in actor order: with 1, 2 and 5 present, actor 4 goes in before 5.
      list.insert(std::upper_bound(list.begin(), list.end(), p, [](const Player& a, const Player& b) { return a.actor < b.actor; }), p);
    }
    Player copy = *c.MutablePlayer(p.actor);
    c.ForEachCallback([&copy](Callbacks& cb) { cb.onPlayerEntered(copy); });
  }
  void operator()(PlayerLeft& m) {
    if (!c.room_) return;
    Player* p = c.MutablePlayer(m.actor);
    if (!p) return;
    // A leave that is not final keeps the seat: the player stays listed as inactive, no callback
    // runs and scene views keep their owner.
    if (!m.final) {
      p->inactive = true;
      return;
    }
    // Copied before the erase, because p points into the vector that is about to change.
    Player copy = *p;
    std::erase_if(c.room_->players, [&](const Player& x) { return x.actor == m.actor; });
    c.ForEachCallback([&copy](Callbacks& cb) { cb.onPlayerLeft(copy); });
    // Scene views the leaver held go back to the room.
    int leaver = m.actor;
    // Owner 0 stands for the room. Instantiated views are passed over, as their removal comes in
    // messages of its own. This runs after onPlayerLeft, so callbacks still see the leaver as
    // owner.
    c.views_.ForEachLive([leaver](NetView& v) {
      if (!v.instantiated() && v.owner() == leaver) v.SetOwner(0);
    });
  }
  void operator()(MasterChanged& m) {
    c.master_ = m.actor;
    // Flags are brought up to date before anyone is told, so the copy handed to the callbacks is
    // taken after the change.
    c.RefreshFlags();
    if (const Player* p = c.player(m.actor)) {
      Player copy = *p;
      c.ForEachCallback([&copy](Callbacks& cb) { cb.onMasterChanged(copy); });
    }
  }
  void operator()(RoomPropsChanged& m) {
    if (!c.room_) return;
    ApplyPropChanges(c.room_->props, m.changed);
    c.ForEachCallback([&m](Callbacks& cb) { cb.onRoomPropsChanged(m.changed); });
  }
  void operator()(PlayerPropsChanged& m) {
    Player* p = c.MutablePlayer(m.actor);
    if (!p) return;
    ApplyPropChanges(p->props, m.changed);
    // The name is taken only when flagged as changed; otherwise a message about props alone could
    // overwrite it.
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
    // Taken out of the map before it runs, so it runs once at most and may itself start another
    // property change without disturbing the entry in use.
    auto done = std::move(it->second);
    c.propsDone_.erase(it);
    if (done) done(m.ok);
  }
  void operator()(Instantiated& m) {
    if (!c.room_) return;
    // All ids are checked before anything is created, so one taken id refuses the whole object and
    // leaves nothing half made.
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
    // Ids are matched to views by position, so the counts must agree and the first view must sit
    // on the root. With 3 views here and 2 ids sent, the object goes back to the pool.
    if (views.size() != m.ids.size() || &views[0]->gameObject() != go) {
      log().Error(engine::Format("net: '{0}' has {1} views here but {2} at its creator", m.tmpl, views.size(), m.ids.size()));
      c.pool().destroy(go);
      return;
    }
    for (size_t i = 0; i < views.size(); ++i) {
      views[i]->SetIdentity(m.ids[i], i == 0 ? m.owner : m.creator, m.creator, true, m.data, m.group, m.ids[0]);
      c.Register(*views[i]);
    }
    // Activated only after each view has its identity and is registered, so code that wakes with
    // the object can already use its view.
    go->SetActive(true);
    // Must follow registration, since a held stream is applied only to a view that can be found by
    // its id.
    for (int32_t id : m.ids) c.ReleaseHeldStream(id);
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
    // Asks for the present owner, not the creator: a view made by actor 2 and since handed to
    // actor 3 does not match when actor 2's objects go.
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
  void operator()(BufferedCall& m) {
    RpcCall& call = m.call;
    NetView* v = c.Live(call.viewId);
    if (!v) {
      log().Error(engine::Format("net: call '{0}' to unknown view {1} from actor {2} dropped", call.method, call.viewId,
                                 call.sender));
      return;
    }
    c.DeliverRpc(*v, call.method, call.args, MessageInfo{call.sender, call.sentTime, v}, &m.senderOwned,
                  &m.senderWasMaster);
  }
  void operator()(StreamData& m) {
    if (NetView* v = c.Live(m.viewId)) {
      c.ApplyStream(*v, m);
      return;
    }
    // Streams travel apart from creations and may come first: the latest waits a while for its view.
    c.HoldStream(std::move(m));
  }
  void operator()(EventData& m) {
    auto hooks = c.eventHooks_;
    // Walks a copy, so hooks may be added or removed during the event. Each is looked up in the
    // real list again before its call, because an earlier hook may have removed it; one added now
    // first hears the next event.
    for (EventHook* h : hooks)
      if (std::find(c.eventHooks_.begin(), c.eventHooks_.end(), h) != c.eventHooks_.end() && *h) (*h)(m.code, m.content, m.sender);
  }
  void operator()(OwnerChanged& m) {
    NetView* v = c.Live(m.viewId);
    if (!v) {
      log().Warning(engine::Format("net: ownership change of unknown view {0}", m.viewId));
      return;
    }
    // The view has its new owner before the callbacks run, which is why the previous one is passed
    // along.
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
  // Overload choice prefers the exact handlers above, so this takes just the kinds that have none.
  // A message kind added without a handler still compiles and is silently ignored.
  template <class M>
  void operator()(M&) {}  // client messages never get here; pongs and kicks are taken at once
};

void Client::ApplyStream(NetView& v, const StreamData& m) {
  // Held streams pass through here too, so one that came early from an actor who turns out not to
  // control the new view is dropped at this point.
  if (m.sender != v.controller()) {
    owner_->log().Error(
        engine::Format("net: stream of view {0} from actor {1}, who does not own it, dropped", m.viewId, m.sender));
    return;
  }
  // After 12 has been read, 11 or a second 12 is skipped and 13 is read.
  if (m.seq <= v.lastStreamSeq_) return;  // an older state: the latest wins
  v.lastStreamSeq_ = m.seq;
  v.ReadStream(m.frames, MessageInfo{m.sender, m.sentTime, &v});
}

// Keeps one stream for each view id. The size limit applies to new ids only; an id already held
// can still be updated when the map is full.
void Client::HoldStream(StreamData&& m) {
  auto it = heldStreams_.find(m.viewId);
  if (it == heldStreams_.end()) {
    // A flood of made-up ids only ever costs this many entries.
    if (heldStreams_.size() >= kMaxHeldStreams) return;
    it = heldStreams_.emplace(m.viewId, HeldStream{}).first;
  } else if (m.seq <= it->second.data.seq && m.sender == it->second.data.sender) {
    // Numbers are compared only within one sender. With 40 held from actor 2, 39 from actor 2 is
    // ignored, but 5 from actor 3 takes its place.
    return;
  }
  // Each stream accepted restarts the wait: one taken at 100.0 lasts until 102.0, and a newer one
  // at 101.5 moves that to 103.5.
  it->second.until = serverTime() + kStreamHoldSeconds;
  it->second.data = std::move(m);
}

void Client::ReleaseHeldStream(int viewId) {
  auto it = heldStreams_.find(viewId);
  if (it == heldStreams_.end()) return;
  // Moved out and erased first, so whatever reading the stream sets off finds the map without it.
  // The entry is gone even if no live view is found.
  StreamData m = std::move(it->second.data);
  heldStreams_.erase(it);
  if (NetView* v = Live(viewId)) ApplyStream(*v, m);
}

void Client::ExpireHeldStreams() {
  if (heldStreams_.empty()) return;
  double now = serverTime();
  std::erase_if(heldStreams_, [now](const auto& e) { return e.second.until < now; });
}

// The message is passed as non-const so that a handler can move its contents out, as the stream
// handler does; do not read it again afterwards.
void Client::HandleMessage(Message& m) {
  ClientHandlers h{*this};
  std::visit(h, m);
}

}  // namespace net
