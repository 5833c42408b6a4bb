#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// A widget event with two kinds of listeners: those bound in authored content
// (persistent) and those added by code at run time. RemoveAllListeners drops
// only the code-added ones, as game code expects.
template <class... Args>
class UiEvent {
 public:
  using Fn = std::function<void(Args...)>;
  void AddListener(Fn fn) { runtime_.push_back(std::move(fn)); }
  void RemoveAllListeners() { runtime_.clear(); }
  void AddPersistentListener(Fn fn, std::string label = "") {
    persistent_.push_back({std::move(fn), std::move(label)});
  }
  int GetPersistentEventCount() const { return int(persistent_.size()); }
  int runtimeListenerCount() const { return int(runtime_.size()); }
  // Persistent listeners first, then code-added ones, each in the order added.
  void Invoke(Args... args) {
    auto p = persistent_;
    auto r = runtime_;
    for (auto& e : p)
      if (e.fn) e.fn(args...);
    for (auto& f : r)
      if (f) f(args...);
  }

 private:
  struct Persistent {
    Fn fn;
    std::string label;
  };
  std::vector<Persistent> persistent_;
  std::vector<Fn> runtime_;
};

}  // namespace engine
