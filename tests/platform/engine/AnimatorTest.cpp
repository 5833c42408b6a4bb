/*
 * Tests how an animator plays clips, fires their events, takes transitions and sets sprites, with
 * controllers built in code or read from JSON. Most tests fill a local controller, attach it to
 * the fixture's object, step the client and compare the event names gathered by the sink on that
 * object. The animator is given the controller's address, so the controller must outlive the
 * steps. Test code that changes the animator between steps does so inside a CurrentClientScope for
 * its client.
 */
#include <gtest/gtest.h>

#include "platform/engine/Animator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/SpriteRenderer.h"

using namespace engine;
using PType = AnimatorController::ParameterType;
using CMode = AnimatorController::ConditionMode;

namespace {

// Records the events its object receives, as the game's relay components do.
struct EventSink : Component {
  std::vector<std::string> got;
  std::function<void(const AnimationEvent&)> onEvent;
  void OnAnimationEvent(const AnimationEvent& e) override {
    // The name is stored before the handler runs, so an event whose handler switches state is
    // still recorded.
    got.push_back(e.functionName);
    if (onEvent) onEvent(e);
  }
};

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"anim", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope s(*client);
    // The longest step in these tests is 2.375 s, well below this limit.
    client->scene().maximumDeltaTime = 10;  // long frames are part of what is tested
    go = client->scene().CreateGameObject("body");
    sink = &go->AddComponent<EventSink>();
  }
  Animator& Attach(AnimatorController& c) {
    CurrentClientScope s(*client);
    auto& a = go->AddComponent<Animator>();
    // The caller keeps ownership; only the address is stored.
    a.controller = &c;
    return a;
  }
  void Step(float dt) { client->Step(dt); }
  static void Event(AnimatorController::State& s, std::string name, float time, int i = 0) {
    AnimatorController::ClipEvent e;
    e.functionName = std::move(name);
    e.time = time;
    e.intParameter = i;
    s.clip.events.push_back(e);
  }
  // With the default origin "Any" the transition can be taken from whatever state is playing. The
  // test must add the "anim" parameter itself.
  static void WhenAnim(AnimatorController& c, std::string to, float value, std::string from = "Any") {
    auto& t = c.AddTransition(std::move(from), std::move(to));
    t.conditions.push_back({"anim", CMode::Equals, value});
  }

  std::unique_ptr<Client> client;
  GameObject* go = nullptr;
  EventSink* sink = nullptr;
};

// Each frame covers a window that includes its start but not its end. An event lying exactly on an
// edge thus belongs to one frame only, neither lost nor fired twice.
TEST_F(AnimatorTest, EachCrossingFiresOnceEvenWhenOneFrameCrossesSeveral) {
  AnimatorController c;
  auto& walk = c.AddState("Walk", 1.0f, true);
  Event(walk, "A", 0.0f);
  Event(walk, "B", 0.25f);
  Event(walk, "C", 0.5f);
  Animator& a = Attach(c);
  // Frame times that floats hold exactly, so the window edges are exact.
  Step(0.125f);  // [0, 0.125): A
  EXPECT_EQ(sink->got, (std::vector<std::string>{"A"}));
  Step(0.125f);  // [0.125, 0.25): nothing
  EXPECT_EQ(sink->got.size(), 1u);
  Step(0.25f);  // [0.25, 0.5): B; C sits at the window's end and waits
  EXPECT_EQ(sink->got, (std::vector<std::string>{"A", "B"}));
  Step(0.25f);   // [0.5, 0.75): C
  // The step passes 1.0, 2.0 and 3.0. It fires A, B, C from 1.0, the same from 2.0, and A at 3.0,
  // while B at 3.25 lies beyond it. That is 7 events after the earlier 3.
  Step(2.375f);  // [0.75, 3.125): A B C, A B C, A
  EXPECT_EQ(sink->got, (std::vector<std::string>{"A", "B", "C", "A", "B", "C", "A", "B", "C", "A"}));
  // Whole loops stay in the value: 3.125 means three full rounds and an eighth of the fourth.
  EXPECT_FLOAT_EQ(a.normalizedTime(), 3.125f);
  EXPECT_EQ(a.firedEvents().size(), 10u);
}

TEST_F(AnimatorTest, AClipThatDoesNotLoopFiresItsEndOnceAndHolds) {
  AnimatorController c;
  auto& stand = c.AddState("StandUp", 0.5f, false);
  Event(stand, "StandUpFace", 0.2f);
  Event(stand, "ResetAnim", 0.5f);  // at the very end
  Event(stand, "Late", 9.0f);       // past the end: fires with the end
  Animator& a = Attach(c);
  Step(0.3f);
  EXPECT_EQ(sink->got, (std::vector<std::string>{"StandUpFace"}));
  // The total of 0.6 s overshoots the 0.5 s clip. A clip that does not loop has no later window,
  // so the event exactly at the end fires now, together with the one placed past it.
  Step(0.3f);
  EXPECT_EQ(sink->got, (std::vector<std::string>{"StandUpFace", "ResetAnim", "Late"}));
  Step(1.0f);
  Step(1.0f);
  // Holding at the end must not fire the end events again, however many frames follow.
  EXPECT_EQ(sink->got.size(), 3u);
  EXPECT_FLOAT_EQ(a.normalizedTime(), 1.0f);
  // Playing it again starts it over.
  {
    CurrentClientScope s(*client);
    a.Play("StandUp");
  }
  // One second covers the whole clip, so all three events fire in this one frame: 3 + 3 = 6.
  Step(1.0f);
  EXPECT_EQ(sink->got.size(), 6u);
}

TEST_F(AnimatorTest, IntegerParameterDrivesTransitions) {
  AnimatorController c;
  c.AddParameter("anim", PType::Int);
  c.AddState("Idle", 1.0f, true);
  auto& walk = c.AddState("Walk", 1.0f, true);
  Event(walk, "WalkStart", 0.0f);
  auto& fall = c.AddState("Fall", 0.5f, false);
  Event(fall, "Fallen", 0.5f);
  WhenAnim(c, "Idle", 0);
  WhenAnim(c, "Walk", 1);
  WhenAnim(c, "Fall", 3);
  Animator& a = Attach(c);
  // The parameter starts at 0, which already satisfies the transition to Idle.
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Idle");
  {
    CurrentClientScope s(*client);
    a.SetInteger("anim", 1);
  }
  EXPECT_EQ(a.GetInteger("anim"), 1);
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Walk");
  // The switch and Walk's first advance share one step, so the event at time 0 has already fired.
  // The clip now stands at 0.1 s, and the two steps below bring it to 1.1 s, past the loop point
  // once.
  EXPECT_EQ(sink->got, (std::vector<std::string>{"WalkStart"}));
  // The matching any-state transition does not restart the state it leads to.
  Step(0.5f);
  Step(0.5f);  // crosses the loop: WalkStart again, once
  EXPECT_EQ(sink->got, (std::vector<std::string>{"WalkStart", "WalkStart"}));
  {
    CurrentClientScope s(*client);
    a.SetInteger("anim", 3);
  }
  // This step is longer than Fall's 0.5 s, so the switch and the event at the clip's end fall in
  // the same frame.
  Step(1.0f);
  EXPECT_EQ(a.currentStateName(), "Fall");
  EXPECT_EQ(sink->got.back(), "Fallen");
  {
    CurrentClientScope s(*client);
    a.SetInteger("anim", 7);  // no state for 7: stays
  }
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Fall");
}

TEST_F(AnimatorTest, TriggersExitTimesAndPriorities) {
  AnimatorController c;
  c.AddParameter("Idle", PType::Trigger);
  c.AddParameter("open", PType::Bool);
  c.AddState("Closed", 1.0f, false);
  c.AddState("Opening", 0.4f, false);
  c.AddState("Open", 1.0f, true);
  // If asks whether the parameter is set; the 0 in the value's place does not keep it from
  // passing.
  c.AddTransition("Closed", "Opening").conditions.push_back({"open", CMode::If, 0});
  auto& done = c.AddTransition("Opening", "Open");
  done.hasExitTime = true;
  // The exit time is a fraction of the clip, not seconds: 1.0 stands for the end of the 0.4 s
  // clip.
  done.exitTime = 1.0f;
  c.AddTransition("Any", "Closed").conditions.push_back({"Idle", CMode::If, 0});
  Animator& a = Attach(c);
  {
    CurrentClientScope s(*client);
    a.SetBool("open", true);
  }
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Opening");
  // Opening has played 0.1 + 0.2 = 0.3 s of its 0.4 s, so it must not leave yet.
  Step(0.2f);
  EXPECT_EQ(a.currentStateName(), "Opening");
  Step(0.2f);  // the clip reaches its end in this frame
  Step(0.1f);  // and the exit-time transition is taken on the next
  EXPECT_EQ(a.currentStateName(), "Open");
  {
    CurrentClientScope s(*client);
    // If "open" stayed on, Closed would lead straight back to Opening and the last check would
    // fail.
    a.SetBool("open", false);
    a.SetTrigger("Idle");
  }
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Closed");
  EXPECT_FALSE(a.GetBool("Idle"));  // used up by the transition
  // A second frame shows that the spent trigger and the cleared bool leave nothing to move the
  // state.
  Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Closed");
}

TEST_F(AnimatorTest, SpeedScalesPlaybackAndAHandlerMaySwitchStates) {
  AnimatorController c;
  c.AddParameter("anim", PType::Int);
  auto& attack = c.AddState("Attack", 1.0f, false);
  Event(attack, "Shoot", 0.5f);
  // Both events lie in the window from 0.4 to 0.8 s of the second step, so the switch happens
  // while one event of that frame is still to come.
  Event(attack, "AfterShoot", 0.6f);
  c.AddState("Idle", 1.0f, true);
  Animator& a = Attach(c);
  a.speed = 2.0f;
  // The handler runs inside the client's step, so Play is called while the animator is still
  // working through its events.
  sink->onEvent = [&](const AnimationEvent& e) {
    if (e.functionName == "Shoot") a.Play("Idle");
  };
  Step(0.2f);  // 0.4 s of clip
  EXPECT_TRUE(sink->got.empty());
  Step(0.2f);  // reaches 0.8: Shoot switches to Idle, so AfterShoot of the old state never fires
  EXPECT_EQ(sink->got, (std::vector<std::string>{"Shoot"}));
  EXPECT_EQ(a.currentStateName(), "Idle");
  a.speed = -1;  // treated as stopped
  // The time is read after the speed is changed and must match exactly, since a stopped animator
  // adds nothing.
  float t = a.stateTime();
  Step(0.5f);
  EXPECT_EQ(a.stateTime(), t);
}

TEST_F(AnimatorTest, DisablingResetsUnlessTheStateIsKept) {
  AnimatorController c;
  // This default is the value the parameter returns to when the object is hidden.
  c.AddParameter("anim", PType::Int).defaultInt = 0;
  c.AddState("Idle", 1.0f, true);
  c.AddState("Grab", 1.0f, false);
  WhenAnim(c, "Grab", 2);
  WhenAnim(c, "Idle", 0);
  Animator& a = Attach(c);
  // One scope spans the whole test, because steps and direct calls alternate throughout.
  CurrentClientScope s(*client);
  a.SetInteger("anim", 2);
  client->Step(0.1f);
  EXPECT_EQ(a.currentStateName(), "Grab");
  go->SetActive(false);
  // Hidden: back to the defaults, and writes are ignored.
  EXPECT_EQ(a.GetInteger("anim"), 0);
  a.SetInteger("anim", 2);
  EXPECT_EQ(a.GetInteger("anim"), 0);
  EXPECT_EQ(a.currentStateName(), "Idle");
  go->SetActive(true);
  // The write made while hidden was dropped, not postponed: showing the object does not bring the
  // 2 back.
  EXPECT_EQ(a.GetInteger("anim"), 0);

  a.keepAnimatorStateOnDisable = true;
  a.SetInteger("anim", 2);
  client->Step(0.1f);
  go->SetActive(false);
  // With the state kept, hiding leaves both the parameter and the current state as they were.
  EXPECT_EQ(a.GetInteger("anim"), 2);
  EXPECT_EQ(a.currentStateName(), "Grab");
}

TEST_F(AnimatorTest, ClipSpritesFollowTheTime) {
  AnimatorController c;
  auto& run = c.AddState("Run", 1.0f, true);
  // Four sprites share a 1 s clip, so each shows for 0.25 s. At 0.3 s that is index 1, at 0.8 s
  // index 3, and at 1.1 s, wrapped to 0.1 s, index 0.
  for (int i = 0; i < 4; ++i)
    run.clip.sprites.push_back(Sprite::Create(std::make_shared<Texture2D>(2, 2), {0, 0, 2, 2}, {0.5f, 0.5f}, 100,
                                              "run" + std::to_string(i)));
  SpriteRenderer* sr;
  {
    CurrentClientScope s(*client);
    // The renderer sits on the same object as the animator, which sets its sprite.
    sr = &go->AddComponent<SpriteRenderer>();
  }
  Attach(c);
  Step(0.3f);
  EXPECT_EQ(sr->sprite->name, "run1");
  Step(0.5f);
  EXPECT_EQ(sr->sprite->name, "run3");
  Step(0.3f);  // 1.1: wrapped
  EXPECT_EQ(sr->sprite->name, "run0");
}

TEST_F(AnimatorTest, ControllerFromContentAndItsChecks) {
  // The content names its type by a string, so the engine's types are registered before an asset
  // is read.
  RegisterEngineTypes();
  auto content = std::make_shared<Content>();
  content->AddData("CharAnim", Json::parse(R"({
    "type": "AnimatorController",
    "fields": {
      "parameters": [{"name": "anim", "type": "Int"}],
      "defaultState": "Stand",
      "states": [
        {"name": "Walk", "clip": {"length": 0.5, "loop": true,
                                  "events": [{"functionName": "Step", "time": 0.25, "stringParameter": "left"}]}},
        {"name": "Stand"}
      ],
      "transitions": [{"from": "Any", "to": "Walk",
                       "conditions": [{"parameter": "anim", "mode": "Equals", "threshold": 1}]}]
    }})"));
  content->AddData("Broken", Json::parse(R"({
    "type": "AnimatorController",
    "fields": {"parameters": [{"name": "anim", "type": "Integer"}]}})"));
  // These types and modes can all be read, so the asset loads. The faults lie in how its entries
  // refer to each other, which Check finds: a target state that does not exist, and an ordering
  // test on a Bool.
  content->AddData("BadNames", Json::parse(R"({
    "type": "AnimatorController",
    "fields": {"parameters": [{"name": "go", "type": "Bool"}],
               "states": [{"name": "A"}],
               "transitions": [{"from": "A", "to": "B"},
                               {"to": "A", "conditions": [{"parameter": "go", "mode": "Greater"}]}]}})"));
  // The fixture's client has empty content, so this test makes its own.
  Client c2(ClientOptions{"content", 1, "", "", content});
  CurrentClientScope s(c2);
  auto* ctrl = c2.assets().Get<AnimatorController>("CharAnim");
  ASSERT_NE(ctrl, nullptr);
  EXPECT_TRUE(ctrl->Check().empty());
  // An unknown enum name makes the whole asset fail to load, and the log lists the accepted names.
  EXPECT_EQ(c2.assets().Get<AnimatorController>("Broken"), nullptr);
  EXPECT_TRUE(c2.log().Contains("expected one of Float, Int, Bool, Trigger"));
  auto* bad = c2.assets().Get<AnimatorController>("BadNames");
  ASSERT_NE(bad, nullptr);
  auto problems = bad->Check();
  // Exactly two problems: the second transition leaves out "from", and that is not reported.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("no state 'B'"), std::string::npos);
  EXPECT_NE(problems[1].find("does not fit its type"), std::string::npos);

  GameObject* legs = c2.scene().CreateGameObject("legs");
  auto& relay = legs->AddComponent<EventSink>();
  std::string side;
  relay.onEvent = [&](const AnimationEvent& e) { side = e.stringParameter; };
  auto& a = legs->AddComponent<Animator>();
  a.controller = ctrl;
  c2.Step(0.1f);
  // The named default state wins over Walk, although Walk comes first in the list.
  EXPECT_EQ(a.currentStateName(), "Stand");
  a.SetInteger("anim", 1);
  // The switch to Walk and 0.3 s of play share this step, which passes the event at 0.25 s.
  c2.Step(0.3f);
  EXPECT_EQ(a.currentStateName(), "Walk");
  EXPECT_EQ(relay.got, (std::vector<std::string>{"Step"}));
  EXPECT_EQ(side, "left");
}

}  // namespace
