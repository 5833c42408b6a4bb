/*
 * Pauses coroutines and resumes them once per frame from RunPhase. Waits for time, frames or a
 * predicate go into the scheduler's waiting list; a joiner is kept by its target, and a task's
 * completion comes in through WakeLater. MakeReady queues those whose wait is over, and the ready
 * list is drained before the waiting list is walked and after each due test. Finished routines are
 * skipped wherever they are still listed.
 */
#include "platform/engine/Routine.h"

#include <exception>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace engine {
namespace detail {

void ParkTime(RoutineState& st, float seconds) {
  if (seconds <= 0) {
    ParkFrames(st, 1);
    return;
  }
  st.wait = RoutineState::WaitKind::Time;
  st.resumeAt = st.sched->time + double(seconds);
  st.sched->Park(st.shared_from_this());
}

void ParkFrames(RoutineState& st, int frames) {
  st.wait = RoutineState::WaitKind::Frame;
  st.resumeFrame = st.sched->frame + (frames < 1 ? 1 : frames);
  st.sched->Park(st.shared_from_this());
}

void ParkUntil(RoutineState& st, std::function<bool()> pred) {
  st.wait = RoutineState::WaitKind::Until;
  st.pred = std::move(pred);
  st.parkFrame = st.sched->frame;
  st.sched->Park(st.shared_from_this());
}

bool JoinReady(const std::shared_ptr<RoutineState>& target) { return !target || target->finished(); }

void ParkJoin(RoutineState& st, const std::shared_ptr<RoutineState>& target) {
  st.wait = RoutineState::WaitKind::Join;
  // The awaiter holds the target weakly, so it may be gone by now. Nothing would then wake the
  // joiner, so it is queued at once.
  if (!target || target->finished()) {
    st.sched->MakeReady(st.shared_from_this());
    return;
  }
  target->joiners.push_back(st.shared_from_this());
}

RoutineHandle StartOnHost(Component* host, Routine r) {
  if (!host) return {};
  return host->StartRoutine(std::move(r));
}

// Must run while an exception is being handled: the bare throw rethrows it to get at its text, and
// would terminate the program without one.
void RoutineFailed(RoutineState& st) {
  std::string what = "unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::string host = st.host ? st.host->gameObject().name() : std::string("?");
  CurrentLog().Write(LogLevel::Exception, "Routine on '" + host + "' failed: " + what);
}

// Reached at the final suspend, after a normal return and after a failure alike, so joiners of a
// failed routine go on too.
void RoutineFinished(RoutineState& st) {
  st.done = true;
  auto joiners = std::move(st.joiners);
  st.joiners.clear();
  for (auto& j : joiners)
    if (j->sched && !j->finished()) j->sched->MakeReady(j);
  if (st.host) st.host->ForgetRoutine(&st);
}

void TieToOwner(RoutineState& st, Component& owner) {
  st.owner = &owner;
  st.ownerLife = owner.lifeToken();
  st.ownerGeneration = owner.generation();
  // Dropping expired entries on each start keeps the owner's list from growing with every routine
  // it ever ran. The list is weak and keeps no routine alive.
  std::erase_if(owner.owned_, [](const std::weak_ptr<RoutineState>& w) { return w.expired(); });
  owner.owned_.push_back(st.weak_from_this());
}

// Only queues the routine, so its code does not run inside the task's completion. Does nothing if
// it was stopped or freed meanwhile.
void WakeLater(const std::weak_ptr<RoutineState>& weak) {
  auto st = weak.lock();
  if (st && !st->finished() && st->sched) st->sched->MakeReady(std::move(st));
}

// Its owner is gone: it stops where it stands, and whoever joined it goes on.
void StopOrphan(RoutineState& st) {
  if (st.finished()) return;
  st.stopped = true;
  auto joiners = std::move(st.joiners);
  st.joiners.clear();
  for (auto& j : joiners)
    if (j->sched && !j->finished()) j->sched->MakeReady(j);
  if (Component* host = st.host) {
    st.host = nullptr;
    host->ForgetRoutine(&st);
  }
}

}  // namespace detail

void RoutineScheduler::Park(std::shared_ptr<RoutineState> st) {
  if (st->finished()) return;
  waiting_.push_back(std::move(st));
}

void RoutineScheduler::MakeReady(std::shared_ptr<RoutineState> st) {
  if (st->finished()) return;
  st->wait = RoutineState::WaitKind::None;
  ready_.push_back(std::move(st));
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& st) {
  // A running coroutine is not suspended, and resuming it again from within itself would be
  // undefined.
  if (st->finished() || st->running || !st->handle) return;
  if (st->ownerGone()) {
    detail::StopOrphan(*st);
    return;
  }
  auto keep = st;  // the routine may drop its host's reference while it runs
  keep->running = true;
  // Cleared before the resume, because the next await inside it sets both anew.
  keep->wait = RoutineState::WaitKind::None;
  keep->pred = nullptr;
  keep->handle.resume();
  keep->running = false;
}

void RoutineScheduler::DrainReady() {
  while (!ready_.empty()) {
    // Resumed routines may queue others, so the list is taken in batches until none is left; a
    // chain of joins can thus unwind in one call.
    auto batch = std::move(ready_);
    ready_.clear();
    for (auto& st : batch) Resume(st);
  }
}

void RoutineScheduler::RunPhase(int f, double t) {
  frame = f;
  time = t;
  DrainReady();
  // Moved out so that a routine pausing again during the walk lands in the new list and is not
  // tested until the next phase. Otherwise one awaiting NextFrame in a loop would change the list
  // being walked.
  auto list = std::move(waiting_);
  waiting_.clear();
  for (auto& st : list) {
    if (st->finished()) continue;
    bool due = false;
    switch (st->wait) {
      case RoutineState::WaitKind::Time: due = time + kTimeEpsilon >= st->resumeAt; break;
      case RoutineState::WaitKind::Frame: due = frame >= st->resumeFrame; break;
      // Tested at the await already when it paused earlier in this frame (in Update, say).
      case RoutineState::WaitKind::Until: due = st->parkFrame != frame && (!st->pred || st->pred()); break;
      default: due = true; break;
    }
    if (st->finished()) continue;  // the predicate may stop it
    if (due)
      Resume(st);
    else
      waiting_.push_back(st);
    // Joiners woken by this entry run before the next waiting one is tested.
    DrainReady();
  }
}

}  // namespace engine
