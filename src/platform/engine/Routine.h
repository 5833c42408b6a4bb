#pragma once
// Timed routines as C++20 coroutines. A routine belongs to the component that
// started it: disabling, deactivating or destroying the host stops it.
//
//   co_await Wait(1.5f);        // s <= 0 resumes next frame
//   co_await NextFrame();
//   co_await Frames(3);
//   co_await Until(pred);       // true at once: no pause; else tested once per frame
//   auto t = co_await task;     // an engine::Task: resumed once it completes; gives the task back
//   co_await request;           // anything else with done(): tested once per frame
//   co_await other;             // a RoutineHandle or a Routine: join
//
// Routines resume after Update and before LateUpdate, in the order they paused.
// A member routine of a component (or one whose first parameter is a
// component) is tied to that component too: once it is destroyed the routine
// stops, whichever component runs it.
#include <concepts>
#include <type_traits>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Task.h"

namespace engine {

class Component;
class RoutineScheduler;
class Routine;

struct RoutineState : std::enable_shared_from_this<RoutineState> {
  enum class WaitKind { None, Time, Frame, Until, Join, Task };

  std::coroutine_handle<> handle;
  Component* host = nullptr;
  RoutineScheduler* sched = nullptr;
  // The component the routine is a member of, if any; checked before every resume.
  Component* owner = nullptr;
  std::shared_ptr<LifeToken> ownerLife;
  uint32_t ownerGeneration = 0;
  WaitKind wait = WaitKind::None;
  double resumeAt = 0;
  int resumeFrame = 0;
  int parkFrame = -1;  // the frame an Until or a request paused in
  std::function<bool()> pred;
  std::vector<std::shared_ptr<RoutineState>> joiners;
  bool started = false, running = false, done = false, stopped = false;

  ~RoutineState() {
    if (handle) handle.destroy();
  }
  bool finished() const { return done || stopped; }
  bool ownerGone() const { return ownerLife && !(ownerLife->alive && ownerLife->generation == ownerGeneration); }
};

class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : st_(std::move(s)) {}
  bool running() const {
    auto s = st_.lock();
    return s && !s->finished();
  }
  explicit operator bool() const { return running(); }
  void Reset() { st_.reset(); }
  std::shared_ptr<RoutineState> lock() const { return st_.lock(); }

 private:
  std::weak_ptr<RoutineState> st_;
};

// Awaitables.
struct Wait {
  float seconds;
  explicit Wait(float s) : seconds(s) {}
};
struct NextFrame {};
struct Frames {
  int n;
  explicit Frames(int frames) : n(frames) {}
};
struct Until {
  std::function<bool()> pred;
  explicit Until(std::function<bool()> p) : pred(std::move(p)) {}
};

template <class T>
concept Pollable = requires(const T& t) {
  { t.done() } -> std::convertible_to<bool>;
};
// Something that completes an engine task (a web request): awaited through it.
template <class T>
concept CompletesTask = requires(const T& t) {
  { t.task() };
  requires kIsTask<std::remove_cvref_t<decltype(t.task())>>;
};

namespace detail {
void ParkTime(RoutineState& st, float seconds);
void ParkFrames(RoutineState& st, int frames);
void ParkUntil(RoutineState& st, std::function<bool()> pred);
bool JoinReady(const std::shared_ptr<RoutineState>& target);
void ParkJoin(RoutineState& st, const std::shared_ptr<RoutineState>& target);
RoutineHandle StartOnHost(Component* host, Routine r);
void RoutineFailed(RoutineState& st);
void RoutineFinished(RoutineState& st);
void TieToOwner(RoutineState& st, Component& owner);
void StopOrphan(RoutineState& st);
// Resumes the routine on its scheduler's next routine phase.
void WakeLater(const std::weak_ptr<RoutineState>& st);
}  // namespace detail

class Routine {
 public:
  struct promise_type {
    RoutineState* state = nullptr;
    Component* owner = nullptr;

    promise_type() = default;
    // A member routine (or one taking a component first) gets that component as its owner.
    template <class C, class... A>
      requires std::is_convertible_v<std::remove_cvref_t<C>*, Component*>
    explicit promise_type(C& self, A&&...) : owner(const_cast<Component*>(static_cast<const Component*>(&self))) {}

    Routine get_return_object() {
      auto s = std::make_shared<RoutineState>();
      s->handle = std::coroutine_handle<promise_type>::from_promise(*this);
      state = s.get();
      if (owner) detail::TieToOwner(*s, *owner);
      return Routine(std::move(s));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) noexcept { detail::RoutineFinished(*h.promise().state); }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { detail::RoutineFailed(*state); }

    struct BasicAwaiter {
      RoutineState* st;
      std::function<void(RoutineState&)> park;
      bool ready = false;
      bool await_ready() const noexcept { return ready; }
      void await_suspend(std::coroutine_handle<>) { park(*st); }
      void await_resume() const noexcept {}
    };

    BasicAwaiter await_transform(Wait w) {
      return {state, [s = w.seconds](RoutineState& st) { detail::ParkTime(st, s); }};
    }
    BasicAwaiter await_transform(NextFrame) {
      return {state, [](RoutineState& st) { detail::ParkFrames(st, 1); }};
    }
    BasicAwaiter await_transform(Frames f) {
      return {state, [n = f.n](RoutineState& st) { detail::ParkFrames(st, n); }, f.n <= 0};
    }
    BasicAwaiter await_transform(Until u) {
      bool ready = !u.pred || u.pred();
      return {state, [p = std::move(u.pred)](RoutineState& st) mutable { detail::ParkUntil(st, std::move(p)); }, ready};
    }
    // Joins hold their target weakly: the target keeps the joiner, and a strong pointer back
    // would keep two stopped routines alive for ever.
    BasicAwaiter await_transform(const RoutineHandle& h) {
      auto target = h.lock();
      std::weak_ptr<RoutineState> weak = target;
      return {state, [weak](RoutineState& st) { detail::ParkJoin(st, weak.lock()); }, detail::JoinReady(target)};
    }
    BasicAwaiter await_transform(Routine&& r);

    // Resumed by the task's completion, never polled; co_await gives the completed task.
    template <class T>
    struct TaskAwaiter {
      RoutineState* st;
      Task<T> task;
      bool await_ready() const noexcept { return task.done(); }
      void await_suspend(std::coroutine_handle<>) {
        st->wait = RoutineState::WaitKind::Task;
        std::weak_ptr<RoutineState> weak = st->shared_from_this();
        task.onDone([weak] { detail::WakeLater(weak); });
      }
      Task<T> await_resume() const noexcept { return task; }
    };
    template <class T>
    TaskAwaiter<T> await_transform(const Task<T>& t) {
      return {state, t};
    }
    template <CompletesTask R>
    auto await_transform(R& r) {
      return await_transform(r.task());
    }
    template <Pollable P>
      requires(!kIsTask<std::remove_cvref_t<P>> && !CompletesTask<std::remove_cvref_t<P>>)
    BasicAwaiter await_transform(P& p) {
      P* ptr = &p;
      return {state, [ptr](RoutineState& st) { detail::ParkUntil(st, [ptr] { return bool(ptr->done()); }); },
              bool(p.done())};
    }
    template <Pollable P>
      requires(!std::is_lvalue_reference_v<P> && !kIsTask<std::remove_cvref_t<P>> &&
               !CompletesTask<std::remove_cvref_t<P>>)
    BasicAwaiter await_transform(P&& p) {
      auto keep = std::make_shared<P>(std::move(p));
      bool now = keep->done();
      return {state, [keep](RoutineState& st) { detail::ParkUntil(st, [keep] { return bool(keep->done()); }); }, now};
    }
  };

  Routine() = default;
  Routine(Routine&&) noexcept = default;
  Routine& operator=(Routine&&) noexcept = default;
  explicit operator bool() const { return static_cast<bool>(state_); }
  std::shared_ptr<RoutineState> Release() { return std::move(state_); }

 private:
  explicit Routine(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  std::shared_ptr<RoutineState> state_;
};

inline Routine::promise_type::BasicAwaiter Routine::promise_type::await_transform(Routine&& r) {
  RoutineHandle h = detail::StartOnHost(state->host, std::move(r));
  auto target = h.lock();
  std::weak_ptr<RoutineState> weak = target;
  return {state, [weak](RoutineState& st) { detail::ParkJoin(st, weak.lock()); }, detail::JoinReady(target)};
}

// One per scene: keeps paused routines and resumes them once per frame.
class RoutineScheduler {
 public:
  // Frame times are float sums; a wait this close to its end is over.
  static constexpr double kTimeEpsilon = 1e-6;

  void Park(std::shared_ptr<RoutineState> st);
  void MakeReady(std::shared_ptr<RoutineState> st);
  // Resumes every routine that is due at (frame, time), then those made ready meanwhile.
  void RunPhase(int frame, double time);
  void Resume(const std::shared_ptr<RoutineState>& st);
  size_t waitingCount() const { return waiting_.size(); }

  int frame = 0;
  double time = 0;

 private:
  std::vector<std::shared_ptr<RoutineState>> waiting_;
  std::vector<std::shared_ptr<RoutineState>> ready_;
  void DrainReady();
};

}  // namespace engine
