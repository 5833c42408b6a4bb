#pragma once
#include <functional>
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Inbox.h"

namespace frontend {

// Hands work from other threads to the main thread: producers append actions
// to a first-in, first-out queue; once per frame the main thread runs them in
// order. One per client, made on first use and kept across scene loads.
//
// The queue is the client's inbox, drained at the start of every frame: an
// action added during the drain runs in it, one that fails ends it after its
// failure is logged, and the ones behind it run next frame. Its lock is the
// only one the game logic holds, and never while an action runs.
//
// Threads other than the main thread never look the dispatcher up: whoever
// starts a producer thread takes queue() on the main thread first and hands
// it over. The queue belongs to the client, not to the component, so it
// outlives a destroyed dispatcher and is never replaced.
class MainThreadDispatcher : public engine::Component {
 public:
  using Action = engine::Inbox::Action;
  using Queue = engine::Inbox;

  // The current client's dispatcher, made (and marked to survive scene loads)
  // when there is none. Main thread only.
  static MainThreadDispatcher* Instance();

  // Safe from any thread.
  void Enqueue(Action action);
  const std::shared_ptr<Queue>& queue() const;
};

}  // namespace frontend
