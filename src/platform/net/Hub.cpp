/*
 * Plays a network inside one process, on a clock that moves only in Advance. A HubLink puts what
 * its client sends into the core's inbound lanes with a due time; Advance feeds what is due to
 * RoomServer, ticks it, and moves due answers from each link's outbound lanes to its inbox, which
 * Poll empties. Core and HubLink share a LinkState, while the link holds the core only weakly, so
 * a hub can go before its links. A mutex guards the table of hub names, but nothing in Core is
 * locked.
 */
#include "platform/net/Hub.h"

#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "platform/engine/Client.h"
#include "platform/net/Client.h"
#include "platform/net/Link.h"
#include "platform/net/MessageLimits.h"

namespace net {

namespace {

// Two lanes, reliable and unreliable, each in send order; what is due leaves
// both in order of due time, then of sending.
template <class T>
class Lanes {
 public:
  // The sequence number is shared by both lanes, so items due at the same moment leave in the
  // order they were pushed.
  void Push(bool reliable, double due, T item) { lanes_[reliable ? 0 : 1].push_back({due, next_++, std::move(item)}); }
  // Takes the next item due by `due`, if any.
  bool PopDue(double due, T& out) {
    int pick = -1;
    for (int i = 0; i < 2; ++i) {
      // Only the front of a lane is looked at. An item due at 0.2 therefore holds back a later one
      // in its lane due at 0.1, which can happen when the latency is lowered, and the order of
      // sending survives.
      if (lanes_[i].empty() || lanes_[i].front().due > due) continue;
      if (pick < 0 || Before(lanes_[i].front(), lanes_[pick].front())) pick = i;
    }
    if (pick < 0) return false;
    out = std::move(lanes_[pick].front().item);
    lanes_[pick].pop_front();
    return true;
  }
  void Clear() {
    lanes_[0].clear();
    lanes_[1].clear();
  }

 private:
  struct Entry {
    double due;
    uint64_t seq;
    T item;
  };
  static bool Before(const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; }
  std::deque<Entry> lanes_[2];
  uint64_t next_ = 0;
};

// One connection as seen from both ends: Core finds it by id, HubLink keeps it for the client, and
// the flags tell each side what the other has done.
struct LinkState {
  PeerId id = 0;
  Lanes<LinkEvent> outbound;                          // to the client
  std::vector<LinkEvent> inbox;                       // due, not yet polled
  bool clientClosed = false;
  bool serverClosed = false;
  bool cut = false;
  bool closedReported = false;
};

}  // namespace

struct Hub::Core : ServerHost {
  struct Inbound {
    PeerId peer = 0;
    enum class Kind { Connect, Data, Disconnect } kind = Kind::Data;
    Bytes data;
  };

  std::string name;
  HubOptions opt;
  double now = 0;
  std::mt19937_64 rng;
  engine::Log log;
  RoomServer server;
  Lanes<Inbound> inbound;
  std::map<PeerId, std::shared_ptr<LinkState>> links;
  PeerId nextPeer = 1;

  // Members are initialised in the order of their declaration: rng and server read opt, log reads
  // name, and server takes the address of log. Keep name and opt first and log before server.
  Core(std::string n, HubOptions o)
      : name(std::move(n)), opt(std::move(o)), rng(opt.seed), log("hub:" + name), server(*this, opt.server, &log) {}

  bool Lost(bool reliable) {
    // No random number is drawn for reliable messages or without loss, so these do not shift the
    // seeded sequence that decides which streams are lost.
    if (reliable || opt.loss <= 0) return false;
    // Draws lie in [0, 1): with a loss of 0.25 a draw of 0.1 loses the message and 0.25 keeps it,
    // and a loss of 1 loses every one.
    return std::uniform_real_distribution<double>(0, 1)(rng) < opt.loss;
  }
  // With latency 0.05 and reliableLag 0.1, a reliable message sent at 1.0 is due at 1.15; a stream
  // sent at 1.05 is due at 1.10 and overtakes it.
  double Due(bool reliable) const { return now + opt.latency + (reliable ? opt.reliableLag : 0); }
  void ToServer(bool reliable, double due, PeerId peer, Inbound::Kind kind, Bytes data = {}) {
    inbound.Push(reliable, due, Inbound{peer, kind, std::move(data)});
  }

  // What a UDP link would not carry, the hub does not either, but says so.
  bool TooLarge(const Bytes& bytes, size_t limit, const char* way) {
    if (bytes.size() <= limit) return false;
    log.Error(engine::Format("hub: a message of {0} bytes {1} is over the limit of {2} bytes and was dropped", bytes.size(),
                             way, limit));
    return true;
  }

  void Send(PeerId peer, const Bytes& bytes, bool reliable) override {
    auto it = links.find(peer);
    if (it == links.end() || it->second->cut || it->second->clientClosed) return;
    if (TooLarge(bytes, kMaxServerMessageBytes, "to a client")) return;
    if (Lost(reliable)) return;
    it->second->outbound.Push(reliable, Due(reliable), LinkEvent{LinkEvent::Kind::Data, bytes, DisconnectCause::None});
  }

  void Close(PeerId peer) override {
    auto it = links.find(peer);
    if (it == links.end() || it->second->serverClosed) return;
    it->second->serverClosed = true;
    // Sent on the reliable lane, so the client still gets the reliable messages that went before
    // it.
    it->second->outbound.Push(true, Due(true), LinkEvent{LinkEvent::Kind::Closed, {}, DisconnectCause::ServerLogic});
    // The room logic hears of it on this step, never inside its own call.
    ToServer(true, now, peer, Inbound::Kind::Disconnect);
  }

  void Advance(double dt) {
    if (dt > 0) now += dt;
    // Absorbs rounding in the summed clock: ten steps of 0.1 give slightly less than 1.0, yet a
    // message due at 1.0 must leave on the tenth.
    const double due = now + 1e-9;
    Inbound in;
    while (inbound.PopDue(due, in)) {
      auto it = links.find(in.peer);
      switch (in.kind) {
        case Inbound::Kind::Connect:
          // The client may have closed or been cut while its connect was under way; the room logic
          // then never hears of the connect.
          if (it == links.end() || it->second->cut || it->second->clientClosed) break;
          server.OnConnect(in.peer, now);
          it->second->outbound.Push(true, Due(true), LinkEvent{LinkEvent::Kind::Connected, {}, DisconnectCause::None});
          break;
        case Inbound::Kind::Data:
          // clientClosed is not tested here, because what a client sent before closing still
          // counts.
          if (it == links.end() || it->second->cut || it->second->serverClosed) break;
          server.OnMessage(in.peer, in.data, now);
          break;
        case Inbound::Kind::Disconnect:
          server.OnDisconnect(in.peer, now);
          // After a close by the server alone the entry stays, so that the Closed event can still
          // reach the client's inbox.
          if (it != links.end() && (it->second->clientClosed || it->second->cut)) links.erase(it);
          break;
      }
    }
    server.Tick(now);
    // Runs after the tick with the same due time, so without latency an answer is in the inbox
    // within the same Advance. The map keeps the links in order of their ids.
    for (auto& [id, l] : links) {
      LinkEvent e;
      while (l->outbound.PopDue(due, e)) l->inbox.push_back(std::move(e));
    }
  }
};

namespace {

// The raw pointer serves Find and tells hubs of one name apart; the weak one lets Connect notice a
// core that is gone.
struct Registered {
  Hub* hub;
  std::weak_ptr<Hub::Core> core;
};
std::mutex gRegistryMu;
// std::less<> allows lookups by string_view without building a string.
std::map<std::string, Registered, std::less<>>& Registry() {
  static std::map<std::string, Registered, std::less<>> r;
  return r;
}

class HubLink final : public Link {
 public:
  // The link is in the table at once, but the room logic learns of it only when the connect falls
  // due in Advance.
  HubLink(std::shared_ptr<Hub::Core> core) : core_(core), state_(std::make_shared<LinkState>()) {
    state_->id = core->nextPeer++;
    core->links[state_->id] = state_;
    core->ToServer(true, core->Due(true), state_->id, Hub::Core::Inbound::Kind::Connect);
  }
  ~HubLink() override { Close(); }

  void Send(const Bytes& bytes, bool reliable) override {
    auto core = core_.lock();
    if (!core || state_->clientClosed || state_->cut || state_->serverClosed) return;
    if (core->TooLarge(bytes, kMaxPacketBytes, "to the service")) return;
    if (core->Lost(reliable)) return;
    core->ToServer(reliable, core->Due(reliable), state_->id, Hub::Core::Inbound::Kind::Data, bytes);
  }

  void Poll(std::vector<LinkEvent>& out) override {
    if (state_->closedReported || state_->clientClosed) return;
    auto core = core_.lock();
    // A cut link or a vanished hub looks like a time-out: undelivered messages are discarded and
    // one Closed is reported, then nothing more.
    if (!core || state_->cut) {
      state_->inbox.clear();
      state_->closedReported = true;
      out.push_back(LinkEvent{LinkEvent::Kind::Closed, {}, DisconnectCause::ClientTimeout});
      return;
    }
    for (auto& e : state_->inbox) {
      out.push_back(std::move(e));
      if (out.back().kind == LinkEvent::Kind::Closed) {
        state_->closedReported = true;
        // Whatever stands behind a Closed is thrown away with the inbox.
        break;
      }
    }
    state_->inbox.clear();
  }

  void Close() override {
    if (state_->clientClosed) return;
    // Set first, so the destructor's call after an explicit Close does nothing.
    state_->clientClosed = true;
    auto core = core_.lock();
    if (!core || state_->cut) return;
    // After whatever this client sent before.
    core->ToServer(true, core->Due(true), state_->id, Hub::Core::Inbound::Kind::Disconnect);
  }

  bool SharedClock(double& t) const override {
    auto core = core_.lock();
    if (!core) return false;
    t = core->now;
    return true;
  }
  double LocalClock() const override {
    auto core = core_.lock();
    return core ? core->now : 0;
  }
  uint32_t hubPeer() const override { return state_->id; }
  const void* hubCore() const override { return core_.lock().get(); }

 private:
  std::weak_ptr<Hub::Core> core_;
  std::shared_ptr<LinkState> state_;
};

}  // namespace

Hub::Hub(std::string name, HubOptions options) : core_(std::make_shared<Core>(std::move(name), std::move(options))) {
  std::lock_guard<std::mutex> lock(gRegistryMu);
  // emplace leaves an existing entry alone: the first hub keeps the name, and a second one works
  // but cannot be found by it.
  auto [it, added] = Registry().emplace(core_->name, Registered{this, core_});
  if (!added) core_->log.Error("A hub named '" + core_->name + "' already exists; this one cannot be reached by name");
}

Hub::~Hub() {
  std::lock_guard<std::mutex> lock(gRegistryMu);
  auto it = Registry().find(core_->name);
  // A hub that lost the name to another must not remove the other's entry.
  if (it != Registry().end() && it->second.hub == this) Registry().erase(it);
}

const std::string& Hub::name() const { return core_->name; }
void Hub::Advance(double dt) { core_->Advance(dt); }
double Hub::now() const { return core_->now; }
// The setters clamp their values and affect only what is sent afterwards, since due times are
// fixed when a message is queued.
void Hub::SetLatency(double s) { core_->opt.latency = s < 0 ? 0 : s; }
void Hub::SetLoss(double c) { core_->opt.loss = c < 0 ? 0 : (c > 1 ? 1 : c); }
void Hub::SetReliableLag(double s) { core_->opt.reliableLag = s < 0 ? 0 : s; }
RoomServer& Hub::server() { return core_->server; }
void Hub::SetVerifier(std::shared_ptr<IdentityVerifier> v) { core_->server.SetVerifier(std::move(v)); }
engine::Log& Hub::log() { return core_->log; }
size_t Hub::linkCount() const { return core_->links.size(); }

engine::Subscription Hub::AttachTo(engine::Runtime& runtime) {
  std::weak_ptr<Core> weak = core_;
  engine::Runtime* rt = &runtime;
  // The hook holds the core weakly, so it does nothing once the hub is gone.
  return runtime.AddBetweenFramesHook([weak, rt] {
    auto core = weak.lock();
    if (!core) return;
    // Time follows the first client only. Without clients the clock stands still, but messages
    // already due are still handled.
    double dt = rt->clientCount() ? double(rt->client(0).scene().unscaledDeltaTime()) : 0.0;
    core->Advance(dt);
  });
}

bool Hub::Cut(const Client& client) {
  const Link* link = client.link();
  // Each hub numbers its peers from 1, so the core is compared before the number is trusted to
  // mean a link of this hub.
  if (!link || link->hubCore() != core_.get()) return false;
  auto it = core_->links.find(link->hubPeer());
  if (it == core_->links.end() || it->second->cut) return false;
  it->second->cut = true;
  // Answers still under way are lost; those already in the inbox are dropped by the client's next
  // Poll.
  it->second->outbound.Clear();
  // The room logic only notices later, as after a real time-out.
  core_->ToServer(true, core_->now, it->first, Core::Inbound::Kind::Disconnect);
  return true;
}

Hub* Hub::Find(std::string_view name) {
  std::lock_guard<std::mutex> lock(gRegistryMu);
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second.hub;
}

std::unique_ptr<Link> Hub::Connect(std::string_view name, std::string& error) {
  std::shared_ptr<Core> core;
  {
    std::lock_guard<std::mutex> lock(gRegistryMu);
    auto it = Registry().find(name);
    if (it == Registry().end()) {
      error = "no in-process hub named '" + std::string(name) + "'";
      return nullptr;
    }
    // Held from here on, so the core cannot vanish while the link is being built.
    core = it->second.core.lock();
  }
  if (!core) {
    error = "the in-process hub '" + std::string(name) + "' is gone";
    return nullptr;
  }
  return std::make_unique<HubLink>(core);
}

}  // namespace net
