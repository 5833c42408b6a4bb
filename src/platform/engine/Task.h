#pragma once
// Work that finishes on a later frame: a backend or web request, a job on a
// worker thread. The completing side (a Promise) runs on the main thread of
// the client that asked, usually from that client's inbox. A routine can wait
// for it, and is resumed once it completes, never polled:
//
//   auto t = co_await backend::Database::instance().get({"users", uid, "PlayerData"});
//   if (t.failed()) LogError("{0}", t.error().message);
//   else use(t.result());
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

// Why a task failed. The message is for logs.
struct Error {
  int code = 0;
  std::string message;
};

// The code of a task given up by its caller (the account screens know it by this number).
inline constexpr int kTaskCancelled = 58;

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
  using ResultType = T;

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

  // Stops waiting: the task completes at once as failed with kTaskCancelled.
  // Work already handed on may still be carried out.
  void cancel() {
    if (s_->done) return;
    s_->cancelled = true;
    s_->failed = true;
    s_->error = Error{kTaskCancelled, "The operation was cancelled."};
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
  // From anything with an optional `error` and a `value`.
  template <class O>
  void complete(O&& outcome) {
    if (outcome.error) fail(std::move(*outcome.error));
    else if constexpr (std::is_void_v<T>) resolve();
    else resolve(std::move(outcome.value));
  }

 private:
  std::shared_ptr<TaskState<T>> s_;
};

template <class X>
inline constexpr bool kIsTask = false;
template <class T>
inline constexpr bool kIsTask<Task<T>> = true;

}  // namespace engine
