#pragma once
// Sprite animation as state: an animator plays the states of a controller (a
// data asset), switches between them by its parameters, and fires the named
// events of the playing clip at their times. Nothing is drawn here: a clip
// with sprites sets the sprite of the object's SpriteRenderer as it plays.
//
// Each frame, in the animator's Update: at most one transition is taken, then
// the state advances by the scene's delta time x speed x the state's speed, and
// every event whose time lies in [time before, time after) fires once, loop
// after loop (a clip that does not loop also fires the events at its end, once).
// An event goes to OnAnimationEvent of every component on the animator's object,
// disabled ones included. When a handler switches the state or hides the
// object, the rest of that frame's events of the old state are dropped.
//
// A controller in content ("type": "AnimatorController"):
//   "parameters":  [{"name": "anim", "type": "Int", "defaultInt": 0}]
//   "states":      [{"name": "Walk", "speed": 1,
//                    "clip": {"length": 0.5, "loop": true, "sprites": [...],
//                             "events": [{"functionName": "Step", "time": 0.25}]}}]
//   "transitions": [{"from": "Any", "to": "Walk",
//                    "conditions": [{"parameter": "anim", "mode": "Equals", "threshold": 1}]}]
//   "defaultState": "Idle"  (else the first state)
// Types are "Int", "Float", "Bool", "Trigger"; modes "Equals", "NotEqual",
// "Greater", "Less" (numbers), "If", "IfNot" (bools and triggers).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"

namespace engine {

class AnimatorController : public DataAsset {
 public:
  enum class ParameterType { Float, Int, Bool, Trigger };
  enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
  static constexpr std::string_view kAnyState = "Any";

  struct Parameter {
    std::string name;
    ParameterType type = ParameterType::Int;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
    static void Fields(FieldTable<Parameter>& t);
  };
  struct ClipEvent {
    std::string functionName;
    float time = 0;  // seconds into the clip
    int intParameter = 0;
    float floatParameter = 0;
    std::string stringParameter;
    static void Fields(FieldTable<ClipEvent>& t);
  };
  struct Clip {
    std::string name;
    float length = 1.0f;  // seconds
    bool loop = false;
    std::vector<ClipEvent> events;
    std::vector<SpritePtr> sprites;  // frames spread evenly over the length; may be empty
    static void Fields(FieldTable<Clip>& t);
  };
  struct State {
    std::string name;
    Clip clip;
    float speed = 1.0f;
    static void Fields(FieldTable<State>& t);
  };
  struct Condition {
    std::string parameter;
    ConditionMode mode = ConditionMode::Equals;
    float threshold = 0;
    static void Fields(FieldTable<Condition>& t);
  };
  // From one state, or from any state ("Any" or empty). Any-state transitions are
  // tried first, then the current state's, each in the order listed; the first
  // whose conditions all hold (and whose exit time has come) is taken.
  struct Transition {
    std::string from;
    std::string to;
    std::vector<Condition> conditions;
    bool hasExitTime = false;
    float exitTime = 1.0f;  // normalized time of the current state
    bool canTransitionToSelf = false;
    static void Fields(FieldTable<Transition>& t);
  };

  std::vector<Parameter> parameters;
  std::vector<State> states;
  std::vector<Transition> transitions;
  std::string defaultState;

  int StateIndex(std::string_view stateName) const;  // -1 when missing
  const State* FindState(std::string_view stateName) const;
  const Parameter* FindParameter(std::string_view parameterName) const;
  int DefaultStateIndex() const;  // -1 without states

  // What is wrong with the names (missing states or parameters, duplicates, modes
  // that do not fit a parameter's type), one line each; empty when sound.
  std::vector<std::string> Check() const;

  // For controllers made in code (tests, tools).
  State& AddState(std::string stateName, float length, bool loop);
  Parameter& AddParameter(std::string parameterName, ParameterType type);
  Transition& AddTransition(std::string from, std::string to);

  static void Fields(FieldTable<AnimatorController>& t);

 private:
  friend class Animator;
  mutable bool checked_ = false;
};

class Animator : public Component {
 public:
  AnimatorController* controller = nullptr;
  float speed = 1.0f;  // playback speed; below 0 counts as 0
  // Off (the default): disabling the animator or its object returns it to the
  // default state and parameter values, and while it is inactive parameter writes
  // and Play are ignored and reads give the defaults. On: it keeps everything.
  bool keepAnimatorStateOnDisable = false;

  void SetInteger(std::string_view parameter, int value);
  void SetFloat(std::string_view parameter, float value);
  void SetBool(std::string_view parameter, bool value);
  void SetTrigger(std::string_view parameter);
  void ResetTrigger(std::string_view parameter);
  // A parameter never set and not in the controller reads as 0 / false.
  int GetInteger(std::string_view parameter) const;
  float GetFloat(std::string_view parameter) const;
  bool GetBool(std::string_view parameter) const;
  bool HasParameter(std::string_view parameter) const;

  // Switches now, at the given normalized time; events from that time on fire
  // as the state plays. An unknown state is logged and ignored.
  void Play(std::string_view stateName, float normalizedTime = 0);

  // "" before a controller with states is playing.
  const std::string& currentStateName() const;
  bool IsInState(std::string_view stateName) const { return currentStateName() == stateName; }
  // Seconds into the current state (growing past the length while a loop repeats)
  // and the same over the clip length (1 at the end of a clip that does not loop).
  float stateTime() const { return float(time_); }
  float normalizedTime() const;
  float currentClipLength() const;

  // The events fired so far (newest last; the oldest are dropped past 256), for tests.
  const std::vector<AnimationEvent>& firedEvents() const { return fired_; }
  void ClearFiredEvents() { fired_.clear(); }

  void Awake() override;
  void Update() override;
  void OnDisable() override;

  static void Fields(FieldTable<Animator>& t);

 private:
  struct Value {
    AnimatorController::ParameterType type = AnimatorController::ParameterType::Int;
    float f = 0;
    int i = 0;
    bool b = false;
  };
  bool Writable() const;
  void Bind();
  void ResetToDefaults();
  void Enter(int stateIndex, double time);
  bool TryTransitions();
  bool Holds(const AnimatorController::Transition& t) const;
  void Advance(double dt);
  bool Fire(const AnimatorController::ClipEvent& e, uint64_t serial);
  void ShowFrame();
  const AnimatorController::State* state() const;
  Value* Slot(std::string_view name, AnimatorController::ParameterType type);
  const Value* Find(std::string_view name) const;

  const AnimatorController* bound_ = nullptr;
  std::map<std::string, Value, std::less<>> values_;
  int stateIndex_ = -1;
  double time_ = 0;
  bool endReached_ = false;
  uint64_t serial_ = 0;  // grows with every state change
  std::vector<AnimationEvent> fired_;
};

void RegisterAnimatorTypes();

}  // namespace engine
