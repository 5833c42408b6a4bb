#pragma once
// A networked object's identity: its view id, owner and creator, the remote
// calls its components answer, and the components whose state it streams.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/net/RpcArgs.h"
#include "platform/net/StreamObserver.h"
#include "platform/net/Types.h"

namespace net {

class Client;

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
  AddHandler(name, std::move(h));
}

}  // namespace net
