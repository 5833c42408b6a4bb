#pragma once
// The core of a local service implementation that a test steers: requests
// wait here until the test answers them, oldest first, and each answer
// completes its task on a later frame of the asking client, as a real
// service's answer would.
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "platform/engine/Client.h"
#include "platform/engine/Task.h"

namespace services {

template <class T = void>
class PendingRequests {
 public:
  using Value = typename engine::Promise<T>::Value;

  // On the main thread of the asking client; asked outside any client, it is answered at once.
  engine::Task<T> Ask() {
    Asked a;
    if (engine::Client* c = engine::Client::currentOrNull()) {
      a.inbox = c->inboxPtr();
      a.frame = c->frameNumber();
    }
    auto task = a.promise.task();
    asked_.push_back(std::move(a));
    return task;
  }
  size_t pending() const { return asked_.size(); }

  // False when nothing is waiting.
  bool Answer(Value value = Value{}) {
    return Complete([v = std::move(value)](engine::Promise<T>& p) mutable { p.resolve(std::move(v)); });
  }
  bool Fail(engine::Error error) {
    return Complete([e = std::move(error)](engine::Promise<T>& p) mutable { p.fail(std::move(e)); });
  }

 private:
  struct Asked {
    engine::Promise<T> promise;
    std::shared_ptr<engine::Inbox> inbox;
    uint64_t frame = 0;
  };
  template <class F>
  bool Complete(F&& finish) {
    if (asked_.empty()) return false;
    Asked a = std::move(asked_.front());
    asked_.pop_front();
    if (!a.inbox) {
      finish(a.promise);
      return true;
    }
    a.inbox->EnqueueAfter(a.frame, [p = a.promise, finish = std::forward<F>(finish)]() mutable { finish(p); });
    return true;
  }
  std::deque<Asked> asked_;
};

}  // namespace services
