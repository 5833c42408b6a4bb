/*
 * Keeps a component's enabled flag and its routines in step with the scene. A routine started here
 * is hosted by the component and listed until it is stopped or forgotten, and stopping it wakes
 * the routines that wait for it. Routines that the component owns are tracked apart through weak
 * pointers, since another host may be running them, and they are stopped when the component goes.
 */
#include "platform/engine/Component.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace engine {

Component::~Component() {
  for (auto& st : routines_) {
    st->stopped = true;
    st->host = nullptr;
  }
  StopOwnedRoutines();
}

void Component::StopOwnedRoutines() {
  // The list is moved out first, so stopping a routine cannot change the vector being walked.
  auto owned = std::move(owned_);
  owned_.clear();
  for (auto& weak : owned)
    if (auto st = weak.lock()) {
      st->owner = nullptr;
      detail::StopOrphan(*st);
    }
}

Transform& Component::transform() const { return owner_->transform(); }
Client& Component::client() const { return *owner_->scene().client(); }
const std::string& Component::name() const { return owner_->name(); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && owner_ && !owner_->HierarchyBuilding() && owner_->activeInHierarchy();
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // In these states only the flag changes and the scene is not told.
  if (!owner_ || destroyed_ || !IsBehaviour() || !awoken_ || owner_->HierarchyBuilding() ||
      !owner_->activeInHierarchy())
    return;
  if (on)
    owner_->scene().EnterLive(this);
  else
    owner_->scene().LeaveLive(this);
}

RoutineHandle Component::StartRoutine(Routine r) {
  auto st = r.Release();
  if (!st) return {};
  if (!isActiveAndEnabled()) {
    LogWarning("Routine not started: '{0}' is inactive or disabled", owner_ ? owner_->name() : std::string("?"));
    return {};
  }
  st->host = this;
  st->sched = &owner_->scene().routines();
  st->started = true;
  // Host, scheduler and list entry are set before Resume, so code that runs inside that call can
  // already stop this routine through the component.
  routines_.push_back(st);
  RoutineHandle h(st);
  st->sched->Resume(st);
  return h;
}

void Component::StopRoutine(RoutineHandle& h) {
  auto st = h.lock();
  h.Reset();
  if (!st || st->finished() || st->host != this) return;
  st->stopped = true;
  st->host = nullptr;  // it may still be running (it stopped itself) and must not start more here
  // Waiting routines are made ready here because this one will not reach its normal end. Finished
  // ones and those without a scheduler are skipped.
  for (auto& j : st->joiners)
    if (j->sched && !j->finished()) j->sched->MakeReady(j);
  st->joiners.clear();
  ForgetRoutine(st.get());
}

void Component::StopAllRoutines() {
  auto list = std::move(routines_);
  routines_.clear();
  for (auto& st : list) {
    // A running one may outlive this component (its host went during its own step): it forgets us.
    st->host = nullptr;
    if (st->finished()) continue;
    st->stopped = true;
    for (auto& j : st->joiners)
      if (j->sched && !j->finished()) j->sched->MakeReady(j);
    st->joiners.clear();
  }
}

void Component::ForgetRoutine(RoutineState* st) {
  std::erase_if(routines_, [st](const std::shared_ptr<RoutineState>& p) { return p.get() == st; });
}

}  // namespace engine
