#pragma once
// A request's result, completed on the main thread of the client that asked,
// never in the frame that asked. Routines can `co_await` it (it has done()):
//
//   auto t = backend::Database::instance().get({"users", uid, "PlayerData"});
//   co_await t;
//   if (t.failed()) LogError("{0}", t.error().message);
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/backend/Error.h"

namespace backend {

template <class T>
struct TaskState {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  bool done = false;
  bool failed = false;
  bool cancelled = false;
  Error error;
  std::optional<Value> value;
  std::vector<std::function<void()>> continuations;

  void Finish() {
    done = true;
    auto conts = std::move(continuations);
    continuations.clear();
    for (auto& c : conts)
      if (c) c();
  }
};

template <class T>
class Promise;

template <class T = void>
class Task {
 public:
  using Value = typename TaskState<T>::Value;

  // A task that never completes (an empty slot); done() is false.
  Task() : s_(std::make_shared<TaskState<T>>()) {}

  bool done() const { return s_->done; }
  bool failed() const { return s_->done && s_->failed; }
  bool succeeded() const { return s_->done && !s_->failed; }
  bool cancelled() const { return s_->cancelled; }
  // Meaningful once failed().
  const Error& error() const { return s_->error; }

  // The value; only after a success.
  template <class U = T>
    requires(!std::is_void_v<U>)
  U& result() const {
    return *s_->value;
  }

  // Stops waiting: the task completes at once as failed with code Cancelled.
  // Work already handed to the backend may still be carried out.
  void cancel() {
    if (s_->done) return;
    s_->cancelled = true;
    s_->failed = true;
    s_->error = Error{Cancelled, "The operation was cancelled."};
    s_->Finish();
  }

  // Runs on the main thread when the task completes (at once when it already has).
  void onDone(std::function<void()> fn) const {
    if (s_->done) {
      fn();
      return;
    }
    s_->continuations.push_back(std::move(fn));
  }

  std::shared_ptr<TaskState<T>> state() const { return s_; }

 private:
  friend class Promise<T>;
  explicit Task(std::shared_ptr<TaskState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<TaskState<T>> s_;
};

// The completing side of a Task. Call on the main thread.
template <class T = void>
class Promise {
 public:
  using Value = typename TaskState<T>::Value;
  Promise() : s_(std::make_shared<TaskState<T>>()) {}

  Task<T> task() const { return Task<T>(s_); }
  bool done() const { return s_->done; }

  void resolve(Value v = Value{}) {
    if (s_->done) return;  // cancelled meanwhile
    s_->value = std::move(v);
    s_->Finish();
  }
  void fail(Error e) {
    if (s_->done) return;
    s_->failed = true;
    s_->error = std::move(e);
    s_->Finish();
  }
  template <class O>
  void complete(O&& outcome) {
    if (outcome.error) fail(std::move(*outcome.error));
    else if constexpr (std::is_void_v<T>) resolve();
    else resolve(std::move(outcome.value));
  }

 private:
  std::shared_ptr<TaskState<T>> s_;
};

}  // namespace backend
