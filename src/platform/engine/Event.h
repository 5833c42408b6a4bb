#pragma once
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// Unsubscribes when it goes out of scope.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  ~Subscription() { Reset(); }
  void Reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// Main-thread event with subscribe/unsubscribe safe during dispatch.
template <class... Args>
class Event {
 public:
  Event() : state_(std::make_shared<State>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(std::function<void(Args...)> fn) {
    auto id = ++state_->nextId;
    state_->handlers.push_back({id, std::move(fn)});
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto s = weak.lock()) {
        for (auto& h : s->handlers)
          if (h.id == id) h.fn = nullptr;
        s->dirty = true;
      }
    });
  }

  void Invoke(Args... args) {
    auto keep = state_;
    ++keep->depth;
    size_t n = keep->handlers.size();
    for (size_t i = 0; i < n && i < keep->handlers.size(); ++i) {
      auto fn = keep->handlers[i].fn;  // copy: a handler may unsubscribe itself
      if (fn) fn(args...);
    }
    if (--keep->depth == 0 && keep->dirty) {
      std::erase_if(keep->handlers, [](const Handler& h) { return !h.fn; });
      keep->dirty = false;
    }
  }

  size_t size() const {
    size_t n = 0;
    for (auto& h : state_->handlers)
      if (h.fn) ++n;
    return n;
  }

 private:
  struct Handler {
    uint64_t id;
    std::function<void(Args...)> fn;
  };
  struct State {
    std::vector<Handler> handlers;
    uint64_t nextId = 0;
    int depth = 0;
    bool dirty = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace engine
