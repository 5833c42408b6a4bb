/*
 * Drives widgets through their setters and touch calls and records in local lists what their
 * events report. Value setters bring the input into range, compare it with the current value and
 * notify only if it differs. A click passes through the EventTrigger handlers before it reaches
 * onClick. Calls written in a JSON template become persistent listeners, which code cannot clear
 * with RemoveAllListeners. The fixture gives a test its own client and makes it current; the
 * template test builds a second client around its own content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/Ui.h"

using namespace engine;

namespace {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"ui", 1, "", "", std::make_shared<Content>()});
    scope = std::make_unique<CurrentClientScope>(*client);
  }
  void TearDown() override {
    // The scope refers to the client, so it has to end first.
    scope.reset();
    client.reset();
  }
  GameObject* Make(const std::string& name, Transform* parent = nullptr) {
    return client->scene().CreateGameObject(name, parent);
  }
  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
};

TEST_F(UiTest, RemoveAllListenersKeepsAuthoredOnes) {
  UiEvent<int> ev;
  std::vector<std::string> log;
  ev.AddListener([&](int v) { log.push_back("code1:" + std::to_string(v)); });
  // The second argument is the label that GetPersistentLabel returns later.
  ev.AddPersistentListener([&](int v) { log.push_back("authored:" + std::to_string(v)); }, "ButtonSettings.SliderCamera");
  // The returned id is the handle for RemoveListener, which gives true once and false when the
  // listener is already gone.
  int second = ev.AddListener([&](int v) { log.push_back("code2:" + std::to_string(v)); });
  ev.Invoke(1);
  // Authored listeners run first, then code-added ones in the order added.
  EXPECT_EQ(log, (std::vector<std::string>{"authored:1", "code1:1", "code2:1"}));
  EXPECT_TRUE(ev.RemoveListener(second));
  EXPECT_FALSE(ev.RemoveListener(second));
  log.clear();
  ev.Invoke(2);
  EXPECT_EQ(log, (std::vector<std::string>{"authored:2", "code1:2"}));
  ev.RemoveAllListeners();
  log.clear();
  ev.Invoke(3);
  EXPECT_EQ(log, (std::vector<std::string>{"authored:3"}));
  EXPECT_EQ(ev.GetPersistentEventCount(), 1);
  EXPECT_EQ(ev.GetPersistentLabel(0), "ButtonSettings.SliderCamera");
  EXPECT_EQ(ev.runtimeListenerCount(), 0);
}

TEST_F(UiTest, AListenerThatRebindsDuringInvokeWaitsForTheNextCall) {
  UiEvent<> ev;
  int calls = 0;
  // The listener removes itself while it is running, so Invoke has to keep it alive until it
  // returns and work from the list as it stood at the start. The first call adds 1 and the second
  // adds 100, which gives 101; a listener added during a call does not join that call.
  ev.AddListener([&] {
    ++calls;
    ev.RemoveAllListeners();
    ev.AddListener([&] { calls += 100; });
  });
  ev.Invoke();
  EXPECT_EQ(calls, 1);
  ev.Invoke();
  EXPECT_EQ(calls, 101);
}

TEST_F(UiTest, ValueSettersNotifyOnlyOnARealChange) {
  auto& s = Make("slider")->AddComponent<Slider>();
  // The range is set before the first value because SetValue clamps against it.
  s.minValue = 0;
  s.maxValue = 10;
  std::vector<float> seen;
  s.onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  s.SetValue(3);
  s.SetValue(3);
  s.SetValue(12);  // clamped to 10
  s.SetValue(10);  // no change after clamping
  s.SetValue(std::numeric_limits<float>::quiet_NaN());  // reads as the minimum
  // Five calls give three events: 3 is new, the second 3 is not, 12 becomes 10, 10 is then no
  // change, and NaN becomes 0.
  EXPECT_EQ(seen, (std::vector<float>{3, 10, 0}));
  s.wholeNumbers = true;
  s.SetValue(2.6f);
  // 2.6 is rounded to 3, a change from 0, and so makes the fourth event. The 7.2 below is rounded
  // as well but stays silent.
  EXPECT_EQ(s.value(), 3);
  s.SetValueWithoutNotify(7.2f);
  EXPECT_EQ(s.value(), 7);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_FLOAT_EQ(s.normalizedValue(), 0.7f);

  auto& t = Make("toggle")->AddComponent<Toggle>();
  int toggles = 0;
  t.onValueChanged.AddListener([&](bool) { ++toggles; });
  // A new toggle is off, so this is no change.
  t.SetIsOn(false);
  t.SetIsOn(true);
  t.SetIsOn(true);
  // Turns the toggle off silently, which makes the next call no change either. One event in total
  // remains, from the first switch to on.
  t.SetIsOnWithoutNotify(false);
  t.SetIsOn(false);
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(t.isOn());

  auto& d = Make("dropdown")->AddComponent<Dropdown>();
  // The options must be there before SetValue, since their count sets the upper limit: two options
  // allow 0 and 1.
  d.AddOptions({"Buttons", "Joystick"});
  std::vector<int> picks;
  d.onValueChanged.AddListener([&](int v) { picks.push_back(v); });
  d.SetValue(1);
  d.SetValue(5);   // clamped to 1: no change
  d.SetValue(-3);  // clamped to 0
  d.SetValueWithoutNotify(1);
  EXPECT_EQ(picks, (std::vector<int>{1, 0}));
  // The caption follows a silent change too; leaving out the event does not leave the display
  // behind.
  EXPECT_EQ(d.captionText(), "Joystick");

  auto& f = Make("field")->AddComponent<InputField>();
  f.characterLimit = 3;
  std::vector<std::string> texts;
  f.onValueChanged.AddListener([&](const std::string& v) { texts.push_back(v); });
  // Six letters take twelve bytes in UTF-8, and the limit of 3 keeps the first three letters.
  // Setting that same text next is therefore no change.
  f.SetText("Привет");  // cut by code points, not bytes
  f.SetText("При");
  f.SetTextWithoutNotify("ab");
  EXPECT_EQ(texts, (std::vector<std::string>{"При"}));
  EXPECT_EQ(f.text(), "ab");
}

TEST_F(UiTest, InteractableThroughCanvasGroupsAndActivity) {
  GameObject* root = Make("Canvas");
  auto& group = root->AddComponent<CanvasGroup>();
  GameObject* panel = Make("Panel", &root->transform());
  auto& inner = panel->AddComponent<CanvasGroup>();
  auto& b = Make("Button", &panel->transform())->AddComponent<Button>();
  int clicks = 0;
  b.onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(b.Click());
  // From here one condition at a time is switched off and then restored, so a refusal has a single
  // cause: outer group, inner group, the button's own flag, an inactive parent, a disabled
  // component. The inner group being on does not make up for the outer one being off.
  group.interactable = false;
  EXPECT_FALSE(b.IsInteractable());
  EXPECT_FALSE(b.Click());
  group.interactable = true;
  inner.interactable = false;
  EXPECT_FALSE(b.Press());
  inner.interactable = true;
  b.interactable = false;
  EXPECT_FALSE(b.Click());
  b.interactable = true;
  panel->SetActive(false);
  EXPECT_FALSE(b.Click());
  panel->SetActive(true);
  b.SetEnabled(false);
  EXPECT_FALSE(b.Click());
  b.SetEnabled(true);
  EXPECT_TRUE(b.Click());
  // Only the first and the last click got through; the refused ones ran no listener.
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, ButtonTouchOrderThroughEventTrigger) {
  GameObject* go = Make("GetCarButton");
  auto& b = go->AddComponent<Button>();
  auto& trig = go->AddComponent<EventTrigger>();
  std::vector<std::string> order;
  using ET = EventTrigger::EventType;
  trig.triggers.push_back({ET::PointerDown, [&] { order.push_back("down1"); }});
  trig.triggers.push_back({ET::PointerUp, [&] { order.push_back("up1"); }});
  trig.triggers.push_back({ET::PointerDown, [&] { order.push_back("down2"); }});
  trig.triggers.push_back({ET::PointerUp, [&] { order.push_back("up2"); }});
  trig.triggers.push_back({ET::PointerClick, [&] { order.push_back("click-trigger"); }});
  b.onClick.AddListener([&] { order.push_back("onClick"); });

  // Handlers run by phase and, within a phase, in list order, although the list mixes presses and
  // releases. onClick comes last, after the click triggers.
  EXPECT_TRUE(b.Click());
  EXPECT_EQ(order, (std::vector<std::string>{"down1", "down2", "up1", "up2", "click-trigger", "onClick"}));

  // A hold: press now, release later; the release comes even if the button locked meanwhile.
  order.clear();
  EXPECT_TRUE(b.Press());
  EXPECT_TRUE(b.pressed());
  b.interactable = false;
  // Release depends on the pressed state and not on whether the button can be used now. Otherwise
  // an action held while the button locks would never be told to stop.
  EXPECT_TRUE(b.Release());
  EXPECT_FALSE(b.Release());  // not pressed any more
  EXPECT_EQ(order, (std::vector<std::string>{"down1", "down2", "up1", "up2"}));
  b.interactable = true;

  // A press handler that hides the button: the touch ends without a click.
  order.clear();
  // Added last, so it runs after down1 and down2. The up handlers still follow on the hidden
  // button, which lets a started action end, but the click triggers and onClick are left out.
  trig.triggers.push_back({ET::PointerDown, [&] { go->SetActive(false); }});
  EXPECT_FALSE(b.Click());
  EXPECT_FALSE(b.pressed());
  EXPECT_EQ(order, (std::vector<std::string>{"down1", "down2", "up1", "up2"}));
}

TEST_F(UiTest, ClearingTriggersFromInsideAHandlerIsSafe) {
  GameObject* go = Make("b");
  auto& b = go->AddComponent<Button>();
  auto& trig = go->AddComponent<EventTrigger>();
  int ran = 0;
  trig.triggers.push_back({EventTrigger::EventType::PointerDown, [&] {
                             ++ran;
                             // Clears the list that holds the handler now running. The dispatch
                             // has to go through a copy, or this would destroy the running
                             // function and the second handler would be lost; the count of 2 shows
                             // that both ran.
                             trig.triggers.clear();
                           }});
  trig.triggers.push_back({EventTrigger::EventType::PointerDown, [&] { ++ran; }});
  b.Press();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(trig.triggers.empty());
}

TEST_F(UiTest, JoystickClampsAndResets) {
  GameObject* go = Make("joystickLegs");
  // The object's position is the centre of the stick, against which the touch points below are
  // measured.
  go->transform().SetPosition(Vec3(200, 300, 0));
  auto& j = go->AddComponent<Joystick>();
  j.radius = 100;
  j.deadZone = 0.1f;
  // The length is 5, so the parts become 3 / 5 = 0.6 and 4 / 5 = 0.8. The handle lies at that
  // direction times the radius: 0.6 * 100 = 60.
  j.SetInput(3, 4);  // longer than 1: cut to the unit circle
  EXPECT_FLOAT_EQ(j.Horizontal(), 0.6f);
  EXPECT_FLOAT_EQ(j.Vertical(), 0.8f);
  EXPECT_FLOAT_EQ(j.handlePosition().x, 60.0f);
  // The length is about 0.07, below the dead zone of 0.1.
  j.SetInput(0.05f, 0.05f);  // inside the dead zone
  EXPECT_EQ(j.Direction(), Vec2(0.0f));
  // 50 to the right of the centre at radius 100 gives 0.5.
  j.OnPointerDown(Vec2(250, 300));
  EXPECT_FLOAT_EQ(j.Horizontal(), 0.5f);
  EXPECT_TRUE(j.held());
  // 200 below the centre would be -2, which the unit circle cuts to -1.
  j.OnDrag(Vec2(200, 100));
  EXPECT_FLOAT_EQ(j.Vertical(), -1.0f);
  // NaN makes ordinary comparisons false and would slip past a length check, so it has to be
  // caught separately.
  j.SetInput(std::numeric_limits<float>::quiet_NaN(), 0.5f);
  EXPECT_EQ(j.Horizontal(), 0.0f);
  // Also ends the hold that began with OnPointerDown above, not just the direction.
  j.ResetInput();
  EXPECT_EQ(j.Direction(), Vec2(0.0f));
  EXPECT_EQ(j.handlePosition(), Vec2(0.0f));
  EXPECT_FALSE(j.held());
}

// A game panel whose operations the scene binds to its widgets.
struct SettingsPanel : Component {
  std::vector<std::string> calls;
  // The parameter types match what the events give: a float from the slider, a bool from the
  // toggle. WeaponPick's int comes from the template's "argument".
  void SliderCamera(float v) { calls.push_back("camera " + ToText(v)); }
  void WeaponPick(int d) { calls.push_back("pick " + std::to_string(d)); }
  void ToggleLead(bool on) { calls.push_back(on ? "lead on" : "lead off"); }
  void PanDown() { calls.push_back("pan down"); }
  // Returns a value, which does not keep it from being bound to an event.
  bool Exit() {
    calls.push_back("exit");
    return true;
  }
  // Listed once with the type; bound under its name when it is registered.
  static void Fields(FieldTable<SettingsPanel>& t) {
    // Templates find a method by these strings, so changing one breaks the templates that name it.
    t.method("SliderCamera", &SettingsPanel::SliderCamera)
        .method("WeaponPick", &SettingsPanel::WeaponPick)
        .method("ToggleLead", &SettingsPanel::ToggleLead)
        .method("PanDown", &SettingsPanel::PanDown)
        .method("Exit", &SettingsPanel::Exit);
  }
};

TEST_F(UiTest, AuthoredCallsFromContent) {
  RegisterEngineTypes();
  // Registration fills the global binding table, so it has to come before a template naming this
  // type is built. The next line checks that it did.
  ComponentRegistry::Global().Register<SettingsPanel>("SettingsPanel");
  EXPECT_NE(UiBindings::Global().Find("SettingsPanel", "Exit"), nullptr);
  auto content = std::make_shared<Content>();
  // A call finds its object by "id", here "hud", and not by the object's name. Click events carry
  // no value, so the number for WeaponPick is written as "argument"; Exit needs none.
  content->AddTemplate("Hud", Json::parse(R"({
    "name": "Hud", "id": "hud", "components": [{"type": "SettingsPanel"}],
    "children": [
      {"name": "sliderCamera", "components": [{"type": "Slider", "onValueChanged": [
          {"target": "hud", "component": "SettingsPanel", "method": "SliderCamera"}]}]},
      {"name": "upButton", "components": [{"type": "Button", "onClick": [
          {"target": "hud", "component": "SettingsPanel", "method": "WeaponPick", "argument": 1},
          {"target": "hud", "component": "SettingsPanel", "method": "Exit"}]}]},
      {"name": "toggleLead", "components": [{"type": "Toggle", "onValueChanged": [
          {"target": "hud", "component": "SettingsPanel", "method": "ToggleLead"}]}]},
      {"name": "map", "components": [{"type": "EventTrigger", "triggers": [
          {"eventID": "PointerDown", "calls": [{"target": "hud", "component": "SettingsPanel", "method": "PanDown"}]}]}]}
    ]})"));
  // Four calls with one mistake each: a float event on an int method with no argument, an unknown
  // method, a number where a bool is due, and an unknown target id.
  content->AddTemplate("Broken", Json::parse(R"({
    "name": "Broken", "id": "b", "components": [{"type": "SettingsPanel"}],
    "children": [{"name": "s", "components": [{"type": "Slider", "onValueChanged": [
        {"target": "b", "component": "SettingsPanel", "method": "WeaponPick"},
        {"target": "b", "component": "SettingsPanel", "method": "Jump"},
        {"target": "b", "component": "SettingsPanel", "method": "ToggleLead", "argument": 3},
        {"target": "nobody", "component": "SettingsPanel", "method": "PanDown"}]}]}]})"));
  Client c(ClientOptions{"bind", 1, "", "", content});
  // Makes this client current in place of the fixture's. It is declared after the client, so it
  // ends before it.
  CurrentClientScope s(c);
  GameObject* hud = c.scene().Instantiate("Hud");
  ASSERT_NE(hud, nullptr);
  auto* panel = hud->GetComponent<SettingsPanel>();
  auto* slider = hud->transform().Find("sliderCamera")->gameObject().GetComponent<Slider>();
  auto* up = hud->transform().Find("upButton")->gameObject().GetComponent<Button>();
  auto* lead = hud->transform().Find("toggleLead")->gameObject().GetComponent<Toggle>();
  auto* map = hud->transform().Find("map")->gameObject().GetComponent<EventTrigger>();
  slider->SetValue(0.5f);
  up->onClick.RemoveAllListeners();  // code clearing its own listeners keeps the scene's
  up->Click();
  lead->SetIsOn(true);
  map->Dispatch(EventTrigger::EventType::PointerDown);
  // The calls appear in the order of the actions above, and the two bound to one click in the
  // order the template lists them.
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"camera 0.5", "pick 1", "exit", "lead on", "pan down"}));
  EXPECT_EQ(up->onClick.GetPersistentEventCount(), 2);
  EXPECT_EQ(up->onClick.GetPersistentLabel(0), "SettingsPanel.WeaponPick");

  std::vector<ContentError> errors;
  // The build returns null but goes on after the first mistake and gathers the errors, so all four
  // can be looked for in one text.
  EXPECT_EQ(TemplateBuilder::Build(c.scene(), "Broken", nullptr, nullptr, nullptr, errors), nullptr);
  std::string all;
  for (auto& e : errors) all += e.ToString() + "\n";
  EXPECT_NE(all.find("takes a value this event does not give"), std::string::npos) << all;
  EXPECT_NE(all.find("no bindable method 'SettingsPanel.Jump'"), std::string::npos) << all;
  // Calls are counted from zero, so [2] is the third one, ToggleLead.
  EXPECT_NE(all.find("onValueChanged[2].argument': does not fit"), std::string::npos) << all;
  EXPECT_NE(all.find("no object with id 'nobody'"), std::string::npos) << all;
}

TEST_F(UiTest, ScreenPointToWidgetLocalPoint) {
  GameObject* go = Make("paintingImage");
  go->transform().SetPosition(Vec3(540, 960, 0));
  go->transform().SetLocalScale(Vec3(2, 2, 1));
  auto& rt = go->AddComponent<RectTransform>();
  rt.size = Vec2(128, 128);
  Vec2 local;
  // The point is (64, -32) from the widget's position, and dividing by the scale of 2 gives (32,
  // -16).
  ASSERT_TRUE(ScreenPointToLocalPointInRectangle(rt, Vec2(540 + 64, 960 - 32), nullptr, local));
  EXPECT_FLOAT_EQ(local.x, 32);
  EXPECT_FLOAT_EQ(local.y, -16);
  // The canvas pixel under that point, as the graffiti editor computes it.
  Rect r = rt.rect();
  // The rectangle is centred on the position, so it starts at -64: x is 32 + 64 = 96 and y is -16
  // + 64 = 48. Dividing by the width and multiplying by 128 maps to canvas pixels, which have the
  // same size here.
  int px = int((local.x - r.x) / r.width * 128), py = int((local.y - r.y) / r.height * 128);
  EXPECT_EQ(px, 96);
  EXPECT_EQ(py, 48);
}

}  // namespace
