/*
 * Loads and checks animation state machines and plays them on game objects. A controller holds
 * states, parameters and transitions as data; an animator binds to it and keeps its own parameter
 * values and clip time. Update fires at most one transition, then advances the clip, shows its
 * sprite and sends the events that came due. Bind has to run before the state is used, so Update
 * and the parameter writers call it first. Entering a state or resetting raises serial_, which
 * tells a running series of events to stop.
 */
#include "platform/engine/Animator.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Content.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/SpriteRenderer.h"

namespace engine {

using PType = AnimatorController::ParameterType;
using CMode = AnimatorController::ConditionMode;

namespace {

// Matches the text exactly, case included. On failure `out` keeps its value and the error lists
// the accepted names, such as "expected one of Float, Int, Bool, Trigger".
template <class E, size_t N>
bool ReadEnumName(const Json& j, E& out, const std::pair<const char*, E> (&names)[N], LoadContext& ctx,
                  const std::string& f) {
  if (j.is_string()) {
    std::string n = j.get<std::string>();
    for (auto& [name, value] : names)
      if (n == name) {
        out = value;
        return true;
      }
  }
  std::string list;
  for (auto& [name, value] : names) list += (list.empty() ? "" : ", ") + std::string(name);
  ctx.Error(f, "expected one of " + list);
  return false;
}

const std::pair<const char*, PType> kTypes[] = {
    {"Float", PType::Float}, {"Int", PType::Int}, {"Bool", PType::Bool}, {"Trigger", PType::Trigger}};
const std::pair<const char*, CMode> kModes[] = {{"If", CMode::If},         {"IfNot", CMode::IfNot},
                                                {"Greater", CMode::Greater}, {"Less", CMode::Less},
                                                {"Equals", CMode::Equals},   {"NotEqual", CMode::NotEqual}};

// A transition without a source state counts as coming from any state.
bool IsAny(std::string_view from) { return from.empty() || from == AnimatorController::kAnyState; }

bool ReadEnabled(Component& c, const Json& j, LoadContext& ctx, const std::string& f) {
  bool on = true;
  if (!FieldCodec<bool>::Read(j, on, ctx, f)) return false;
  // Goes through the setter instead of a plain field; an unreadable value leaves the component as
  // it was.
  c.SetEnabled(on);
  return true;
}

}  // namespace

// ---- controller -------------------------------------------------------------

void AnimatorController::Parameter::Fields(FieldTable<Parameter>& t) {
  t.field("name", &Parameter::name)
      .custom("type", [](Parameter& p, const Json& j, LoadContext& ctx, const std::string& f) {
        return ReadEnumName(j, p.type, kTypes, ctx, f);
      })
      .field("defaultFloat", &Parameter::defaultFloat)
      .field("defaultInt", &Parameter::defaultInt)
      .field("defaultBool", &Parameter::defaultBool);
}

void AnimatorController::ClipEvent::Fields(FieldTable<ClipEvent>& t) {
  t.field("functionName", &ClipEvent::functionName)
      .field("time", &ClipEvent::time)
      .field("intParameter", &ClipEvent::intParameter)
      .field("floatParameter", &ClipEvent::floatParameter)
      .field("stringParameter", &ClipEvent::stringParameter);
}

void AnimatorController::Clip::Fields(FieldTable<Clip>& t) {
  t.field("name", &Clip::name)
      .field("length", &Clip::length)
      .field("loop", &Clip::loop)
      .field("events", &Clip::events)
      .field("sprites", &Clip::sprites);
}

void AnimatorController::State::Fields(FieldTable<State>& t) {
  t.field("name", &State::name).required().field("clip", &State::clip).field("speed", &State::speed);
}

void AnimatorController::Condition::Fields(FieldTable<Condition>& t) {
  t.field("parameter", &Condition::parameter)
      .required()
      .custom("mode", [](Condition& c, const Json& j, LoadContext& ctx, const std::string& f) {
        return ReadEnumName(j, c.mode, kModes, ctx, f);
      })
      .field("threshold", &Condition::threshold);
}

void AnimatorController::Transition::Fields(FieldTable<Transition>& t) {
  t.field("from", &Transition::from)
      .field("to", &Transition::to)
      .required()
      .field("conditions", &Transition::conditions)
      .field("hasExitTime", &Transition::hasExitTime)
      .field("exitTime", &Transition::exitTime)
      .field("canTransitionToSelf", &Transition::canTransitionToSelf);
}

void AnimatorController::Fields(FieldTable<AnimatorController>& t) {
  t.field("parameters", &AnimatorController::parameters)
      .field("states", &AnimatorController::states)
      .field("transitions", &AnimatorController::transitions)
      .field("defaultState", &AnimatorController::defaultState);
}

// The first match wins, so a later state with the same name cannot be reached by name. Check uses
// this to find duplicates.
int AnimatorController::StateIndex(std::string_view n) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return int(i);
  return -1;
}

const AnimatorController::State* AnimatorController::FindState(std::string_view n) const {
  int i = StateIndex(n);
  return i < 0 ? nullptr : &states[size_t(i)];
}

const AnimatorController::Parameter* AnimatorController::FindParameter(std::string_view n) const {
  for (auto& p : parameters)
    if (p.name == n) return &p;
  return nullptr;
}

// An unknown default name falls back to the first state; -1 is returned only when there are no
// states.
int AnimatorController::DefaultStateIndex() const {
  if (states.empty()) return -1;
  if (!defaultState.empty()) {
    int i = StateIndex(defaultState);
    if (i >= 0) return i;
  }
  return 0;
}

// Gathers problems as messages and changes nothing. Bind logs them and goes on with the
// controller, so the playing code has to cope with bad names itself.
std::vector<std::string> AnimatorController::Check() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < states.size(); ++i) {
    const State& s = states[i];
    if (s.name.empty() || s.name == kAnyState) out.push_back("state " + std::to_string(i) + " needs a name other than 'Any'");
    // With "Run" at 0 and 2, the lookup gives 0 both times, so the entry at 2 is the one reported.
    if (StateIndex(s.name) != int(i)) out.push_back("state '" + s.name + "' is listed twice");
    // The negated comparison also catches NaN, for which every ordering test is false.
    if (!(s.clip.length >= 0) || !std::isfinite(s.clip.length)) out.push_back("state '" + s.name + "' has a negative clip length");
    for (auto& e : s.clip.events)
      if (e.functionName.empty()) out.push_back("state '" + s.name + "' has an event without a function name");
  }
  for (size_t i = 0; i < parameters.size(); ++i)
    if (FindParameter(parameters[i].name) != &parameters[i])
      out.push_back("parameter '" + parameters[i].name + "' is listed twice");
  if (!defaultState.empty() && StateIndex(defaultState) < 0) out.push_back("default state '" + defaultState + "' is not a state");
  for (size_t i = 0; i < transitions.size(); ++i) {
    const Transition& t = transitions[i];
    std::string where = "transition " + std::to_string(i) + " (" + (IsAny(t.from) ? "Any" : t.from) + " -> " + t.to + ")";
    if (!IsAny(t.from) && StateIndex(t.from) < 0) out.push_back(where + ": no state '" + t.from + "'");
    if (StateIndex(t.to) < 0) out.push_back(where + ": no state '" + t.to + "'");
    for (auto& c : t.conditions) {
      const Parameter* p = FindParameter(c.parameter);
      if (!p) {
        out.push_back(where + ": no parameter '" + c.parameter + "'");
        continue;
      }
      // If and IfNot belong to Bool and Trigger parameters, the four comparing modes to Float and
      // Int; any other pairing is reported.
      bool boolish = p->type == PType::Bool || p->type == PType::Trigger;
      bool boolMode = c.mode == CMode::If || c.mode == CMode::IfNot;
      if (boolish != boolMode) out.push_back(where + ": the condition on '" + c.parameter + "' does not fit its type");
    }
  }
  return out;
}

// Names are not checked for duplicates here. The returned reference points into the list, so
// finish with it before adding another state; the same goes for the two methods below.
AnimatorController::State& AnimatorController::AddState(std::string n, float length, bool loop) {
  State s;
  s.name = std::move(n);
  s.clip.name = s.name;
  s.clip.length = length;
  s.clip.loop = loop;
  states.push_back(std::move(s));
  return states.back();
}

AnimatorController::Parameter& AnimatorController::AddParameter(std::string n, ParameterType type) {
  Parameter p;
  p.name = std::move(n);
  p.type = type;
  parameters.push_back(std::move(p));
  return parameters.back();
}

AnimatorController::Transition& AnimatorController::AddTransition(std::string from, std::string to) {
  Transition t;
  t.from = std::move(from);
  t.to = std::move(to);
  transitions.push_back(std::move(t));
  return transitions.back();
}

// ---- animator ---------------------------------------------------------------

bool Animator::Writable() const { return keepAnimatorStateOnDisable || isActiveAndEnabled(); }

// Follows a change of `controller`, and returns at once when nothing changed. Replacing a bound
// controller drops the old values and state, while a first binding keeps values that were written
// before it.
void Animator::Bind() {
  if (controller == bound_) return;
  if (bound_) {
    values_.clear();
    stateIndex_ = -1;
  }
  bound_ = controller;
  if (!controller) return;
  if (!controller->checked_) {
    // The flag sits on the controller, so its problems are logged once however many animators
    // share it.
    controller->checked_ = true;
    for (auto& p : controller->Check()) LogError("AnimatorController '{0}': {1}", controller->name, p);
  }
  for (auto& p : controller->parameters) {
    auto it = values_.find(p.name);
    if (it != values_.end()) {
      // A value written early is kept and takes the declared type, which decides whether readers
      // use its integer or its float part.
      it->second.type = p.type;
      continue;
    }
    Value v;
    v.type = p.type;
    v.f = p.defaultFloat;
    v.i = p.defaultInt;
    v.b = p.defaultBool;
    values_[p.name] = v;
  }
  // Both a first binding and a replaced controller arrive here with index -1 and start in the
  // default state.
  if (stateIndex_ < 0 || stateIndex_ >= int(controller->states.size())) Enter(controller->DefaultStateIndex(), 0);
}

void Animator::ResetToDefaults() {
  values_.clear();
  // Clearing bound_ makes Bind treat the controller as new, so it fills in the defaults and enters
  // the default state again.
  bound_ = nullptr;
  stateIndex_ = -1;
  time_ = 0;
  endReached_ = false;
  ++serial_;
  Bind();
}

void Animator::Enter(int index, double t) {
  stateIndex_ = index;
  time_ = t;
  endReached_ = false;
  // Raised even when the same state is entered again, so events still pending from its previous
  // run are dropped.
  ++serial_;
  ShowFrame();
}

const AnimatorController::State* Animator::state() const {
  if (!bound_ || stateIndex_ < 0 || stateIndex_ >= int(bound_->states.size())) return nullptr;
  return &bound_->states[size_t(stateIndex_)];
}

const std::string& Animator::currentStateName() const {
  static const std::string kNone;
  const auto* s = state();
  return s ? s->name : kNone;
}

float Animator::currentClipLength() const {
  const auto* s = state();
  return s ? s->clip.length : 0.0f;
}

// Not wrapped for loops: with a clip of length 2, a time of 3 gives 1.5. A clip without length
// counts as finished and gives 1.
float Animator::normalizedTime() const {
  const auto* s = state();
  if (!s) return 0;
  if (!(s->clip.length > 0)) return 1;
  return float(time_ / double(s->clip.length));
}

Animator::Value* Animator::Slot(std::string_view n, PType type) {
  Bind();
  auto it = values_.find(n);
  if (it == values_.end()) {
    // Not in the controller: kept anyway, so code and tests can read back what they wrote.
    Value v;
    v.type = type;
    it = values_.emplace(std::string(n), v).first;
  }
  return &it->second;
}

const Animator::Value* Animator::Find(std::string_view n) const {
  auto it = values_.find(n);
  return it == values_.end() ? nullptr : &it->second;
}

void Animator::SetInteger(std::string_view n, int value) {
  // Writes are dropped while the animator is inactive, unless it keeps its state on disable;
  // OnDisable has already put the defaults back, and they should hold until it is active again.
  if (!Writable()) return;
  Value* v = Slot(n, PType::Int);
  v->i = value;
  // Both number forms are written, so SetInteger with 3 on a Float parameter reads back as 3.0 and
  // works in conditions.
  v->f = float(value);
}

void Animator::SetFloat(std::string_view n, float value) {
  // NaN and infinity are ignored, and the previous value stays.
  if (!Writable() || !std::isfinite(value)) return;
  Value* v = Slot(n, PType::Float);
  v->f = value;
  v->i = int(value);
}

void Animator::SetBool(std::string_view n, bool value) {
  if (!Writable()) return;
  Slot(n, PType::Bool)->b = value;
}

void Animator::SetTrigger(std::string_view n) {
  if (!Writable()) return;
  Slot(n, PType::Trigger)->b = true;
}

void Animator::ResetTrigger(std::string_view n) {
  if (!Writable()) return;
  Slot(n, PType::Trigger)->b = false;
}

int Animator::GetInteger(std::string_view n) const {
  // A const getter cannot bind, so a parameter without a stored value is answered from the
  // controller's default.
  if (const Value* v = Find(n)) return v->type == PType::Float ? int(v->f) : v->i;
  const auto* p = controller ? controller->FindParameter(n) : nullptr;
  return p ? p->defaultInt : 0;
}

float Animator::GetFloat(std::string_view n) const {
  if (const Value* v = Find(n)) return v->type == PType::Int ? float(v->i) : v->f;
  const auto* p = controller ? controller->FindParameter(n) : nullptr;
  return p ? p->defaultFloat : 0.0f;
}

bool Animator::GetBool(std::string_view n) const {
  if (const Value* v = Find(n)) return v->b;
  const auto* p = controller ? controller->FindParameter(n) : nullptr;
  return p ? p->defaultBool : false;
}

bool Animator::HasParameter(std::string_view n) const {
  return (controller && controller->FindParameter(n)) || Find(n) != nullptr;
}

// Starts the named state at a fraction of its clip: 0.5 of a clip of length 2 starts at time 1.
// Negative or non-finite fractions start at 0, and an unknown name leaves the current state
// playing.
void Animator::Play(std::string_view stateName, float normalizedTime) {
  if (!Writable()) return;
  // A controller assigned since the last frame has to be bound before its states can be looked up.
  Bind();
  int idx = bound_ ? bound_->StateIndex(stateName) : -1;
  if (idx < 0) {
    LogWarning("Animator on '{0}': no state '{1}'", gameObject().name(), std::string(stateName));
    return;
  }
  float len = bound_->states[size_t(idx)].clip.length;
  double t = std::isfinite(normalizedTime) ? std::max(0.0f, normalizedTime) * double(std::max(0.0f, len)) : 0.0;
  Enter(idx, t);
}

bool Animator::Holds(const AnimatorController::Transition& t) const {
  // As the normalized time keeps growing over loops, an exit time of 0.75 stays satisfied after
  // the first pass instead of waiting for that point in each loop.
  if (t.hasExitTime && normalizedTime() < t.exitTime) return false;
  for (auto& c : t.conditions) {
    const Value* v = Find(c.parameter);
    // A condition on an unknown parameter fails in any mode, IfNot included.
    if (!v) return false;
    switch (c.mode) {
      case CMode::If:
        if (!v->b) return false;
        break;
      case CMode::IfNot:
        if (v->b) return false;
        break;
      default: {
        float x = v->type == PType::Int ? float(v->i) : v->f;
        bool ok = c.mode == CMode::Greater ? x > c.threshold
                  : c.mode == CMode::Less  ? x < c.threshold
                  : c.mode == CMode::Equals ? x == c.threshold
                                            : x != c.threshold;
        if (!ok) return false;
      }
    }
  }
  return true;
}

// Fires the first transition that holds and reports whether one did. The first pass tries those
// from any state, the second those from the current one, so the former win whatever their place in
// the list.
bool Animator::TryTransitions() {
  const auto& list = bound_->transitions;
  const std::string& current = currentStateName();
  for (int pass = 0; pass < 2; ++pass)
    for (auto& t : list) {
      if (pass == 0 ? !IsAny(t.from) : (IsAny(t.from) || t.from != current)) continue;
      int to = bound_->StateIndex(t.to);
      // Unknown targets are skipped, as is a return to the current state that the transition does
      // not allow.
      if (to < 0 || (to == stateIndex_ && !t.canTransitionToSelf)) continue;
      if (!Holds(t)) continue;
      // Triggers are cleared only after all conditions have held, so a transition that fails its
      // test leaves them set for another.
      for (auto& c : t.conditions)
        if (auto it = values_.find(c.parameter); it != values_.end() && it->second.type == PType::Trigger)
          it->second.b = false;  // a trigger is used up by the transition it fires
      Enter(to, 0);
      return true;
    }
  return false;
}

bool Animator::Fire(const AnimatorController::ClipEvent& ce, uint64_t serial) {
  AnimationEvent e{ce.functionName, ce.intParameter, ce.floatParameter, ce.stringParameter};
  fired_.push_back(e);
  // Keeps the record bounded: the 257th entry drops the oldest 128 and leaves 129.
  if (fired_.size() > 256) fired_.erase(fired_.begin(), fired_.begin() + 128);
  // A handler may add components, switch this animator or hide the object.
  std::vector<Ref<Component>> targets;
  for (auto& c : gameObject().components()) targets.emplace_back(c.get());
  for (auto& r : targets)
    if (Component* c = r.get())
      if (!c->destroyPending()) c->OnAnimationEvent(e);
  // False tells Advance to drop the remaining events, because a handler switched or restarted the
  // state, or made the animator inactive.
  return serial == serial_ && isActiveAndEnabled();
}

// Moves the clip time by dt and fires the events passed on the way. The span includes its start
// and leaves out its end, so an event on a frame boundary is not sent by both frames.
void Animator::Advance(double dt) {
  const auto* s = state();
  if (!s || !(dt > 0)) return;
  const auto& clip = s->clip;
  double len = std::max(0.0, double(clip.length));
  // Events in time order; equal times keep their listed order.
  std::vector<const AnimatorController::ClipEvent*> events;
  for (auto& e : clip.events) events.push_back(&e);
  std::stable_sort(events.begin(), events.end(), [](auto* a, auto* b) { return a->time < b->time; });
  auto at = [len](const AnimatorController::ClipEvent* e) {
    double t = std::isfinite(e->time) ? double(e->time) : 0.0;
    // An event placed beyond the clip is moved to its end, and one with a non-finite time to the
    // start.
    return std::clamp(t, 0.0, len);
  };
  std::vector<const AnimatorController::ClipEvent*> due;
  double t0 = time_, t1 = time_ + dt;
  if (clip.loop && len > 0) {
    // Every crossing of every event fires, loop after loop; a frame longer than
    // many loops is cut short so it cannot stall the game.
    constexpr int kMaxLoopsPerFrame = 64;
    // Starts with the loop that contains t0. With length 1, time 0.9 and dt 0.3, loops 0 and 1 are
    // looked at, and an event at 0.1 fires as 1.1, which lies between 0.9 and 1.2.
    double k = std::floor(t0 / len);
    for (int n = 0; n < kMaxLoopsPerFrame && k * len < t1; ++n, k += 1)
      for (auto* e : events) {
        double t = at(e) + k * len;
        if (t >= t0 && t < t1) due.push_back(e);
      }
    time_ = t1;
  } else {
    // The time now rests on the end, so without this check an event there would fire again every
    // frame.
    if (endReached_) return;
    // The end of a clip that does not loop is part of it: an event there fires once.
    bool end = t1 >= len;
    for (auto* e : events) {
      double t = at(e);
      if (t >= t0 && (t < t1 || end)) due.push_back(e);
    }
    // With length 1, time 0.9 and dt 0.3, the time stops at 1 instead of 1.2. A looping clip of
    // zero length also takes this branch and ends on its first advance.
    time_ = std::min(t1, len);
    endReached_ = end;
  }
  // The time is committed first, so a handler that hides the object cannot make
  // these events fire again later.
  ShowFrame();
  // Taken before the first handler runs, so a state change made by any of them shows up as a
  // difference.
  uint64_t serial = serial_;
  for (auto* e : due)
    if (!Fire(*e, serial)) return;
}

void Animator::ShowFrame() {
  const auto* s = state();
  if (!s || s->clip.sprites.empty()) return;
  auto* sr = GetComponent<SpriteRenderer>();
  if (!sr) return;
  const auto& frames = s->clip.sprites;
  double len = s->clip.length;
  double f = 0;
  // A loop wraps the time, and a clip that does not loop stops at 1. With 4 sprites and a looping
  // clip of length 2, time 2.5 gives 0.25 and sprite 1.
  if (len > 0) f = s->clip.loop ? std::fmod(time_, len) / len : std::min(1.0, time_ / len);
  // At the end of a clip that does not loop the product equals the sprite count, so the index is
  // capped to the last sprite.
  size_t i = std::min(frames.size() - 1, size_t(f * double(frames.size())));
  sr->sprite = frames[i];
}

void Animator::Awake() { Bind(); }

void Animator::Update() {
  Bind();
  if (!bound_ || bound_->states.empty()) return;
  if (!state()) Enter(bound_->DefaultStateIndex(), 0);
  // Transitions come before the advance, so exit times are tested against the time the last frame
  // reached, and a newly entered state already moves in this frame.
  TryTransitions();
  const auto* s = state();
  // Negative or non-finite speeds count as 0, which makes Advance return without moving time or
  // firing events.
  double rate = double(std::max(0.0f, std::isfinite(speed) ? speed : 0.0f)) *
                double(std::max(0.0f, std::isfinite(s->speed) ? s->speed : 0.0f));
  Advance(double(scene().deltaTime()) * rate);
}

void Animator::OnDisable() {
  // The reset also raises serial_, so a handler that disables this animator ends the event series
  // it was called from.
  if (!keepAnimatorStateOnDisable) ResetToDefaults();
}

void Animator::Fields(FieldTable<Animator>& t) {
  t.field("controller", &Animator::controller)
      .field("speed", &Animator::speed)
      .field("keepAnimatorStateOnDisable", &Animator::keepAnimatorStateOnDisable)
      .custom("enabled", [](Animator& a, const Json& j, LoadContext& ctx, const std::string& f) {
        return ReadEnabled(a, j, ctx, f);
      });
}

void RegisterAnimatorTypes() {
  ComponentRegistry::Global().Register<Animator>("Animator");
  DataAssetRegistry::Global().Register<AnimatorController>("AnimatorController");
}

}  // namespace engine
