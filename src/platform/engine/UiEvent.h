#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"

namespace engine {

// A widget event with two kinds of listeners: those bound in authored content
// (persistent) and those added by code at run time. RemoveAllListeners drops
// only the code-added ones, as game code expects.
template <class... Args>
class UiEvent {
 public:
  using Fn = std::function<void(Args...)>;
  // Returns a number that RemoveListener takes.
  int AddListener(Fn fn) {
    runtime_.push_back(std::move(fn));
    runtimeIds_.push_back(++nextId_);
    return nextId_;
  }
  // A code-added listener by the number AddListener gave; false when it is gone already.
  bool RemoveListener(int id) {
    for (size_t i = 0; i < runtimeIds_.size(); ++i)
      if (runtimeIds_[i] == id) {
        runtime_.erase(runtime_.begin() + long(i));
        runtimeIds_.erase(runtimeIds_.begin() + long(i));
        return true;
      }
    return false;
  }
  // A code-added listener that belongs to `owner`: it never runs once the owner is destroyed.
  int AddListener(const Object& owner, Fn fn) { return AddListener(WhileAlive(owner, std::move(fn))); }
  void RemoveAllListeners() {
    runtime_.clear();
    runtimeIds_.clear();
  }
  void AddPersistentListener(Fn fn, std::string label = "") {
    persistent_.push_back({std::move(fn), std::move(label)});
  }
  // Drops the authored listeners (content that rebinds an event replaces them).
  void ClearPersistentListeners() { persistent_.clear(); }
  int GetPersistentEventCount() const { return int(persistent_.size()); }
  int runtimeListenerCount() const { return int(runtime_.size()); }
  const std::string& GetPersistentLabel(int i) const {
    static const std::string kNone;
    return i >= 0 && i < int(persistent_.size()) ? persistent_[size_t(i)].label : kNone;
  }
  // Persistent listeners first, then code-added ones, each in the order added.
  // Listeners added or removed while it runs take effect from the next call.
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
  std::vector<int> runtimeIds_;
  int nextId_ = 0;
};

}  // namespace engine
