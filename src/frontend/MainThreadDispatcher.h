#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/engine/Component.h"

namespace frontend {

// Hands work from other threads to the main thread: producers append actions
// to a first-in, first-out queue; once per frame the main thread runs them in
// order. One per client, made on first use and kept across scene loads.
//
// Threads other than the main thread never look the dispatcher up: whoever
// starts a producer thread takes queue() on the main thread first and hands
// it over. The queue belongs to the client, not to the component, so it
// outlives a destroyed dispatcher and is never replaced.
class MainThreadDispatcher : public engine::Component {
 public:
  using Action = std::function<void()>;

  class Queue {
   public:
    // Safe from any thread.
    void Enqueue(Action action);
    size_t size() const;

   private:
    friend class MainThreadDispatcher;
    bool Pop(Action& out);
    mutable std::mutex mu_;  // guards actions_ only, never held while an action runs
    std::deque<Action> actions_;
  };

  // The current client's dispatcher, made (and marked to survive scene loads)
  // when there is none. Main thread only.
  static MainThreadDispatcher* Instance();

  // Safe from any thread.
  void Enqueue(Action action);
  const std::shared_ptr<Queue>& queue() const { return queue_; }

  void Awake() override;
  // Runs every queued action, also those added meanwhile. An action that fails
  // ends this frame's drain; the ones behind it run next frame.
  void Update() override;

 private:
  std::shared_ptr<Queue> queue_;
};

}  // namespace frontend
