#pragma once
// A networked object's identity: its view id, owner and creator, the remote
// calls its components answer, and the components whose state it streams.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/net/RpcArgs.h"
#include "platform/net/StreamObserver.h"
#include "platform/net/Types.h"

namespace net {

class Client;

namespace detail {
// A handler member's identity: the key under which registration keeps its wire name.
struct MethodKey {
  std::type_index type;
  std::string bits;
  bool operator<(const MethodKey& o) const { return type != o.type ? type < o.type : bits < o.bits; }
};
template <class F>
MethodKey KeyOf(F fn) {
  std::string bits(sizeof fn, '\0');
  std::memcpy(bits.data(), &fn, sizeof fn);
  return MethodKey{std::type_index(typeid(F)), std::move(bits)};
}
// Process-wide: every copy of a class answers a member under the same name.
void BindName(const MethodKey& key, const std::string& name);
const std::string* BoundName(const MethodKey& key);
}  // namespace detail

class NetView : public engine::Component {
 public:
  // Authored id of a view placed in a scene (1 .. kIdsPerActor - 1); 0 on templates.
  int viewId = 0;
  static void Fields(engine::FieldTable<NetView>& t) { t.field("viewId", &NetView::viewId); }

  int id() const { return id_; }
  // 0 for a scene view nobody took over: the master client controls it.
  int owner() const { return owner_; }
  int creator() const { return creator_; }
  // Who acts for the view: its owner, or the master for a room-owned view.
  int controller() const;
  bool isMine() const;
  bool isSceneView() const { return id_ > 0 && id_ < kIdsPerActor; }
  bool instantiated() const { return instantiated_; }
  const Value& instantiationData() const { return data_; }
  uint8_t group() const { return group_; }
  Client* netClient() const;

  // Registers a handler by name; its parameters are read from the call's
  // arguments by type, and a last `const MessageInfo&` gets the call's info.
  // Calls that break the sender rule are dropped with a logged error.
  template <class T, class... A>
  void registerRpc(const std::string& name, T* obj, void (T::*fn)(A...), SenderRule rule = SenderRule::Any);
  bool hasRpc(const std::string& name) const { return handlers_.count(name) > 0; }

  // A call by its handler: view.rpc(&PlayerController::RPC_TakeDamage, Target::All, hit, damage, ...).
  // The arguments are the handler's parameters (without a last MessageInfo), checked by the
  // compiler; the call goes under the name the handler was registered with.
  template <class T, class... P, class... A>
  bool rpc(void (T::*fn)(P...), Target target, A&&... args) {
    return SendBound(detail::KeyOf(fn), target, -1, Buffering::Append, Pack(fn, std::forward<A>(args)...));
  }
  template <class T, class... P, class... A>
  bool rpcTo(void (T::*fn)(P...), int actor, A&&... args) {
    return SendBound(detail::KeyOf(fn), Target::Player, actor, Buffering::Append, Pack(fn, std::forward<A>(args)...));
  }
  // Buffered, keeping only the newest per view and method.
  template <class T, class... P, class... A>
  bool rpcReplacing(void (T::*fn)(P...), Target target, A&&... args) {
    return SendBound(detail::KeyOf(fn), target, -1, Buffering::ReplaceLatest, Pack(fn, std::forward<A>(args)...));
  }
  // Buffered, the room keeping only this sender's newest `keep` calls of this view and method
  // (so a chatty call cannot crowd out the sender's other buffered calls).
  template <class T, class... P, class... A>
  bool rpcKeeping(void (T::*fn)(P...), Target target, uint32_t keep, A&&... args) {
    return SendBound(detail::KeyOf(fn), target, -1, Buffering::Append, Pack(fn, std::forward<A>(args)...), keep);
  }

  // By name, with values checked only where the call arrives (tests of that checking, forged calls).
  // All and AllBuffered run here before this returns; everything else arrives in dispatch.
  bool rpc(const std::string& method, Target target, std::vector<Value> args = {}, int toActor = -1,
           Buffering buffering = Buffering::Append);
  bool rpcTo(const std::string& method, int actor, std::vector<Value> args = {}) {
    return rpc(method, Target::Player, std::move(args), actor);
  }

  void observe(IStreamObserver* o);
  void unobserve(IStreamObserver* o);
  bool hasObservers() const { return !observers_.empty(); }

  void Awake() override;
  void OnDestroy() override;

  // ---- for the client --------------------------------------------------------
  struct Handler {
    std::function<bool(const std::vector<Value>&, const MessageInfo&, std::string&)> invoke;
    SenderRule rule = SenderRule::Any;
    std::weak_ptr<engine::LifeToken> life;
  };
  const Handler* findHandler(const std::string& name) const;
  void SetIdentity(int id, int owner, int creator, bool instantiated, Value data, uint8_t group, int rootId);
  // The first view of an instantiated object, on the object's root.
  bool isRoot() const { return id_ != 0 && id_ == rootId_; }
  void SetOwner(int owner) {
    owner_ = owner;
    lastStreamSeq_ = 0;
  }
  void ClearIdentity();
  std::vector<Value> WriteStream(const MessageInfo& info);
  void ReadStream(const std::vector<Value>& frames, const MessageInfo& info);
  uint32_t lastStreamSeq_ = 0;

 private:
  void AddHandler(const std::string& name, Handler h);
  bool SendBound(const detail::MethodKey& key, Target target, int toActor, Buffering buffering,
                 std::vector<Value> args, uint32_t keep = 0);
  template <class T, class... P, class... A>
  static std::vector<Value> Pack(void (T::*)(P...), A&&... args);
  struct Observer {
    IStreamObserver* o;
    std::weak_ptr<engine::LifeToken> life;
    bool tracked;
    bool alive() const {
      if (!tracked) return true;
      auto l = life.lock();
      return l && l->alive;
    }
  };
  int id_ = 0, owner_ = 0, creator_ = 0, rootId_ = 0;
  bool instantiated_ = false;
  uint8_t group_ = 0;
  Value data_;
  std::unordered_map<std::string, Handler> handlers_;
  std::vector<Observer> observers_;
};

template <class T, class... A>
void NetView::registerRpc(const std::string& name, T* obj, void (T::*fn)(A...), SenderRule rule) {
  static_assert(std::is_base_of_v<engine::Object, T>, "handlers live on engine objects");
  constexpr size_t total = sizeof...(A);
  using All = std::tuple<A...>;
  constexpr bool wantsInfo = [] {
    if constexpr (total == 0) return false;
    else return detail::kIsInfo<std::tuple_element_t<total - 1, All>>;
  }();
  constexpr size_t n = wantsInfo ? total - 1 : total;
  Handler h;
  h.rule = rule;
  h.life = obj->lifeToken();
  h.invoke = [obj, fn](const std::vector<Value>& args, const MessageInfo& info, std::string& err) -> bool {
    return [&]<size_t... I>(std::index_sequence<I...> seq) {
      std::tuple<std::decay_t<std::tuple_element_t<I, All>>...> params;
      if (!detail::Fill(params, args, err, seq)) return false;
      if constexpr (wantsInfo)
        (obj->*fn)(std::get<I>(params)..., info);
      else
        (obj->*fn)(std::get<I>(params)...);
      return true;
    }(std::make_index_sequence<n>{});
  };
  detail::BindName(detail::KeyOf(fn), name);
  AddHandler(name, std::move(h));
}

template <class T, class... P, class... A>
std::vector<Value> NetView::Pack(void (T::*)(P...), A&&... args) {
  using All = std::tuple<P...>;
  constexpr size_t total = sizeof...(P);
  constexpr bool wantsInfo = [] {
    if constexpr (total == 0) return false;
    else return detail::kIsInfo<std::tuple_element_t<total - 1, All>>;
  }();
  constexpr size_t n = wantsInfo ? total - 1 : total;
  static_assert(sizeof...(A) == n, "a remote call takes its handler's parameters, without the MessageInfo");
  std::vector<Value> values;
  values.reserve(n);
  [&]<size_t... I>(std::index_sequence<I...>) {
    [[maybe_unused]] auto put = [&]<size_t K, class X>(std::integral_constant<size_t, K>, X&& x) {
      using Param = std::decay_t<std::tuple_element_t<K, All>>;
      static_assert(std::is_constructible_v<Param, X&&>, "an argument does not fit its handler parameter");
      detail::Put(values, Param(std::forward<X>(x)));
    };
    (put(std::integral_constant<size_t, I>{}, std::forward<A>(args)), ...);
  }(std::make_index_sequence<n>{});
  return values;
}

}  // namespace net
