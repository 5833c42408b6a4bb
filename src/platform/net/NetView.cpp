/*
 * Gives a game object its network identity and links it to the network client of its scene. Remote
 * calls go out through rpc by name, or through SendBound by a member key that BindName must have
 * tied to a name before; both end in Client::SendRpc. Streams pass through the observers, one
 * frame each, matched by position in the list alone, so every copy of an object must register its
 * observers in the same order.
 */
#include "platform/net/NetView.h"

#include <map>
#include <mutex>

#include <algorithm>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"

namespace net {

Client* NetView::netClient() const {
  engine::Client* phone = scene().client();
  return phone ? phone->FindService<Client>() : nullptr;
}

int NetView::controller() const {
  // Without an owner the room's master is in control; without a client too, the result is 0.
  if (owner_ != 0) return owner_;
  Client* c = netClient();
  return c ? c->masterActor() : 0;
}

bool NetView::isMine() const {
  Client* c = netClient();
  // Outside a room no view is ours, whatever the actor numbers say.
  if (!c || !c->inRoom()) return false;
  return controller() == c->localActor();
}

void NetView::Awake() {
  // Instantiated views got their identity before activation; scene views bring theirs.
  if (id_ != 0 || viewId == 0) return;
  engine::Client* phone = scene().client();
  if (!phone) return;
  Client::For(*phone).RegisterSceneView(*this);
}

void NetView::OnDestroy() {
  if (Client* c = netClient()) c->ForgetView(*this);
}

void NetView::SetIdentity(int id, int owner, int creator, bool instantiated, Value data, uint8_t group, int rootId) {
  id_ = id;
  owner_ = owner;
  creator_ = creator;
  instantiated_ = instantiated;
  data_ = std::move(data);
  group_ = group;
  rootId_ = rootId;
  // A new identity starts its count afresh, so a reused object carries no stream number over from
  // its last use.
  lastStreamSeq_ = 0;
}

void NetView::ClearIdentity() {
  id_ = 0;
  owner_ = creator_ = rootId_ = 0;
  data_ = Value();
  lastStreamSeq_ = 0;
}

void NetView::AddHandler(const std::string& name, Handler h) {
  if (name.empty()) {
    engine::LogError("net: a remote call needs a name ('{0}')", gameObject().name());
    return;
  }
  auto [it, added] = handlers_.emplace(name, std::move(h));
  if (!added) {
    // Names stay unique across the components on one view.
    auto life = it->second.life.lock();
    if (life && life->alive)
      engine::LogError("net: remote call '{0}' is registered twice on '{1}'; the first stays", name, gameObject().name());
    else
      it->second = std::move(h);
  }
}

// Points into the table, not at a copy; null for an unknown name.
const NetView::Handler* NetView::findHandler(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

namespace detail {

namespace {
std::mutex gNamesMu;
// One table for the whole process, shared by all views, hence the mutex.
std::map<MethodKey, std::string>& Names() {
  static std::map<MethodKey, std::string> names;
  return names;
}
}  // namespace

void BindName(const MethodKey& key, const std::string& name) {
  std::lock_guard<std::mutex> lock(gNamesMu);
  // The first name bound to a key stays; a different second one is only logged.
  auto [it, added] = Names().emplace(key, name);
  if (!added && it->second != name)
    engine::LogError("net: one handler registered as '{0}' and as '{1}'; calls by member go as '{0}'", it->second, name);
}

const std::string* BoundName(const MethodKey& key) {
  std::lock_guard<std::mutex> lock(gNamesMu);
  auto it = Names().find(key);
  // The pointer outlives the lock because entries of this map are never erased or changed.
  return it == Names().end() ? nullptr : &it->second;
}

}  // namespace detail

bool NetView::SendBound(const detail::MethodKey& key, Target target, int toActor, Buffering buffering,
                        std::vector<Value> args, uint32_t keep) {
  const std::string* name = detail::BoundName(key);
  if (!name) {
    engine::LogError("net: a call on '{0}' to a handler that was never registered", gameObject().name());
    return false;
  }
  Client* c = netClient();
  if (!c) {
    engine::LogError("net: call '{0}' from '{1}' without a network client", *name, gameObject().name());
    return false;
  }
  return c->SendRpc(*this, *name, target, std::move(args), toActor, buffering, keep);
}

bool NetView::rpc(const std::string& method, Target target, std::vector<Value> args, int toActor, Buffering buffering) {
  Client* c = netClient();
  if (!c) {
    engine::LogError("net: call '{0}' from '{1}' without a network client", method, gameObject().name());
    return false;
  }
  return c->SendRpc(*this, method, target, std::move(args), toActor, buffering);
}

void NetView::observe(IStreamObserver* o) {
  if (!o) return;
  for (auto& e : observers_)
    if (e.o == o) return;
  Observer e{o, {}, false};
  // Engine objects are watched through their life token. Any other observer has no token here and
  // must call unobserve before it goes.
  if (auto* obj = dynamic_cast<engine::Object*>(o)) {
    e.life = obj->lifeToken();
    e.tracked = true;
  }
  observers_.push_back(std::move(e));
}

void NetView::unobserve(IStreamObserver* o) {
  // Observers behind the removed one move up, and so does the frame each of them reads and writes.
  std::erase_if(observers_, [o](const Observer& e) { return e.o == o; });
}

std::vector<Value> NetView::WriteStream(const MessageInfo& info) {
  std::vector<Value> frames;
  for (size_t i = 0; i < observers_.size(); ++i) {
    auto& e = observers_[i];
    StreamWriter w;
    if (e.alive()) e.o->OnStreamWrite(w, info);
    // A dead observer still gets an empty frame: with the first of two dead, the second one's data
    // stays at index 1, where the reader looks for it.
    frames.emplace_back(Array(w.Take()));
  }
  return frames;
}

void NetView::ReadStream(const std::vector<Value>& frames, const MessageInfo& info) {
  // Frames or observers without a counterpart are left out: of three frames for two observers, the
  // third is ignored.
  size_t n = std::min(frames.size(), observers_.size());
  for (size_t i = 0; i < n; ++i) {
    // A frame of the wrong type is skipped without shifting the others.
    if (!frames[i].isArray()) continue;
    if (!observers_[i].alive()) continue;
    StreamReader r(frames[i].asArray());
    observers_[i].o->OnStreamRead(r, info);
  }
}

}  // namespace net
