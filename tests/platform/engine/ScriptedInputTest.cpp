/*
 * Plays text scripts into a client and checks that keys, axes, widgets and touches arrive in the
 * right frame. A script line holds a time, a verb and its arguments, and applies in the first
 * frame whose scene clock reaches that time. Each test gets the client's script through
 * ScriptedInput::For, loads lines and then advances frames with Run. Results are read from a probe
 * component, from widget listeners, from the input itself or from the client's log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/ScriptedInput.h"
#include "platform/engine/Ui.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// What the game sees in its frames: time, and the input it read in Update.
struct Probe : Component {
  std::vector<std::string> seen;
  // Stays null except in the widget test, so the other tests record no stick entries.
  Joystick* stick = nullptr;
  // The order of these checks fixes the order of entries within a frame, so 0.5 down Space comes
  // before 0.5 up C. Axis and stick are written in each frame in which they are not zero.
  void Update() override {
    Input& in = client().input();
    std::string t = ToText(scene().time());
    if (in.GetKeyDown("Space")) seen.push_back(t + " down Space");
    if (in.GetKeyUp("Space")) seen.push_back(t + " up Space");
    if (in.GetKeyDown("C")) seen.push_back(t + " down C");
    if (in.GetKeyUp("C")) seen.push_back(t + " up C");
    if (in.GetAxis("Horizontal") != 0) seen.push_back(t + " axis " + ToText(in.GetAxis("Horizontal")));
    if (stick && stick->Horizontal() != 0) seen.push_back(t + " stick " + ToText(stick->Horizontal()));
  }
};

class ScriptedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"script", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope s(*client);
    probe = &client->scene().CreateGameObject("probe")->AddComponent<Probe>();
  }
  // 0.25 has an exact binary form, so the clock adds up without rounding and the times in the
  // expected strings match exactly.
  void Run(int frames, float dt = 0.25f) {
    for (int i = 0; i < frames; ++i) client->Step(dt);
  }
  GameObject* Make(const std::string& name) {
    CurrentClientScope s(*client);
    return client->scene().CreateGameObject(name);
  }
  std::unique_ptr<Client> client;
  Probe* probe = nullptr;
};

TEST_F(ScriptedInputTest, LinesApplyInTheFrameWhoseClockReachesThem) {
  auto& script = ScriptedInput::For(*client);
  // Asking again for the same client gives the same object, so a script loaded through one
  // reference is seen through the other.
  EXPECT_EQ(&script, &ScriptedInput::For(*client));
  // Lines need not be sorted by time: 0.6 follows 0.75 here. Comments and the blank line are not
  // counted, which leaves 5.
  EXPECT_EQ(script.LoadString("# a walk and a jump\n"
                              "0.5 key down Space\n"
                              "0.75 key up Space   # released a frame later\n"
                              "\n"
                              "0.6 axis Horizontal 0.5\n"
                              "1.0 axis Horizontal 0\n"
                              "0.0 key tap C\n",
                              "walk.txt"),
            5);
  Run(6);  // frames at 0.25, 0.5, 0.75, 1.0, 1.25, 1.5
  // The axis line for 0.6 applies in the 0.75 frame, the first to reach it, and is reset at 1.0,
  // so it shows up once. The tap at 0.0 lands in the first frame and is released in the next.
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"0.25 down C", "0.5 down Space", "0.5 up C", "0.75 up Space",
                                                   "0.75 axis 0.5"}));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(script.appliedCount(), 5u);
  EXPECT_EQ(script.badLineCount(), 0);
}

TEST_F(ScriptedInputTest, TheFrameTimeFollowsTheScenesClockRules) {
  auto& script = ScriptedInput::For(*client);
  // Script times follow the scaled scene clock, so at half speed a line at 0.25 needs two frames
  // of 0.25 s.
  client->scene().SetTimeScale(0.5f);
  script.LoadString("0.25 key down Space");
  Run(1);  // the clock shows 0.125
  EXPECT_TRUE(probe->seen.empty());
  Run(1);  // 0.25: due
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"0.25 down Space"}));
}

TEST_F(ScriptedInputTest, BadLinesAreReportedWithFileAndLineAndSkipped) {
  auto& script = ScriptedInput::For(*client);
  // Twelve lines, of which the first and last are good and the ten between them bad. A bad line is
  // logged with its number, counted from 1, and does not stop the rest from loading.
  int taken = script.LoadString("0.25 key down Space\n"
                                "soon key down Space\n"
                                "-1 key down Space\n"
                                "0.5 jump\n"
                                "0.5 key press Space\n"
                                "0.5 axis Horizontal fast\n"
                                "0.5 joystick stick 1\n"
                                "0.5 button \"Jump Button\n"
                                "0.5 touch down -1 10 10\n"
                                "0.5\n"
                                "0.5 axis Horizontal nan\n"
                                "0.75 key up Space\n",
                                "bad.txt");
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(script.badLineCount(), 10);
  Log& log = client->log();
  EXPECT_TRUE(log.Contains("bad.txt:2: 'soon' is not a time in seconds"));
  EXPECT_TRUE(log.Contains("bad.txt:3: '-1' is not a time in seconds"));
  EXPECT_TRUE(log.Contains("bad.txt:4: unknown verb 'jump'"));
  EXPECT_TRUE(log.Contains("bad.txt:5: expected 'key down|up|tap NAME'"));
  EXPECT_TRUE(log.Contains("bad.txt:6: 'fast' is not a number"));
  EXPECT_TRUE(log.Contains("bad.txt:7: expected 'joystick OBJECT X Y'"));
  EXPECT_TRUE(log.Contains("bad.txt:8: unclosed quote"));
  EXPECT_TRUE(log.Contains("bad.txt:9: '-1' is not a whole number"));
  EXPECT_TRUE(log.Contains("bad.txt:10: no verb"));
  // Common number parsers accept nan, so it has to be refused explicitly before it reaches an
  // axis.
  EXPECT_TRUE(log.Contains("bad.txt:11: 'nan' is not a number"));
  Run(4);
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"0.25 down Space", "0.75 up Space"}));
}

TEST_F(ScriptedInputTest, FilesLoadAndAMissingFileIsReported) {
  // The process id keeps test runs at the same time from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("citygame-script-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "run.txt";
  // The lines end in CR LF, and the CR must not become part of the key name. The stream is a
  // temporary, so the file is closed before LoadFile reads it.
  std::ofstream(file) << "0.25 key down Space\r\n0.5 key up Space\r\n";
  auto& script = ScriptedInput::For(*client);
  EXPECT_TRUE(script.LoadFile(file.string()));
  // A failed load must leave the script loaded before it in place, as the frames below show.
  EXPECT_FALSE(script.LoadFile((dir / "missing.txt").string()));
  EXPECT_TRUE(client->log().Contains("cannot read"));
  Run(2);
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"0.25 down Space", "0.5 up Space"}));
  fs::remove_all(dir);
}

TEST_F(ScriptedInputTest, WidgetsByObjectName) {
  GameObject* stickGo = Make("joystickLegs");
  Joystick* stick;
  Button* jump;
  Slider* slider;
  Toggle* toggle;
  Dropdown* drop;
  InputField* chat;
  {
    CurrentClientScope s(*client);
    stick = &stickGo->AddComponent<Joystick>();
    jump = &Make("Jump Button")->AddComponent<Button>();
    slider = &Make("sliderCamera")->AddComponent<Slider>();
    toggle = &Make("toggleLead")->AddComponent<Toggle>();
    drop = &Make("carControllerDropDown")->AddComponent<Dropdown>();
    drop->AddOptions({"a", "b", "c"});
    chat = &Make("chatInputField")->AddComponent<InputField>();
  }
  probe->stick = stick;
  std::vector<std::string> events;
  // The expected entry reads jump 0 although the line is due at 0.25: widgets are operated before
  // the scene clock moves on to the new frame.
  jump->onClick.AddListener([&] { events.push_back("jump " + ToText(client->scene().time())); });
  slider->onValueChanged.AddListener([&](float v) { events.push_back("slider " + ToText(v)); });
  toggle->onValueChanged.AddListener([&](bool on) { events.push_back(std::string("toggle ") + (on ? "on" : "off")); });
  drop->onValueChanged.AddListener([&](int v) { events.push_back("drop " + std::to_string(v)); });
  // Fires on the submit line. The text line before it only fills the field, joining its quoted
  // argument and the bare ! with a space.
  chat->onEndEdit.AddListener([&](const std::string& t) { events.push_back("chat " + t); });

  auto& script = ScriptedInput::For(*client);
  // The last two lines parse correctly and fail only when applied, because objects are looked up
  // by name at that moment.
  script.LoadString("0.25 joystick joystickLegs 0.5 0\n"
                    "0.25 button \"Jump Button\" click\n"
                    "0.25 slider sliderCamera 0.25\n"
                    "0.25 toggle toggleLead on\n"
                    "0.25 dropdown carControllerDropDown 2\n"
                    "0.25 text chatInputField \"привет всем\" !\n"
                    "0.25 submit chatInputField\n"
                    "0.5 joystick joystickLegs 0 0\n"
                    "0.5 button nobody click\n"
                    "0.5 slider joystickLegs 1\n",
                    "ui.txt");
  Run(2);
  // Widgets act before the frame's updates, so the game reads the stick in that frame.
  EXPECT_EQ(probe->seen, (std::vector<std::string>{"0.25 stick 0.5"}));
  EXPECT_EQ(events, (std::vector<std::string>{"jump 0", "slider 0.25", "toggle on", "drop 2", "chat привет всем !"}));
  EXPECT_TRUE(client->log().Contains("ui.txt:9: no active object named 'nobody'"));
  EXPECT_TRUE(client->log().Contains("ui.txt:10: 'joystickLegs' has no Slider"));
  // A locked button is not clicked by a script either.
  jump->interactable = false;
  // Two frames have run, so the clock stands at 0.5 and the next frame reaches 0.75.
  script.LoadString("0.75 button \"Jump Button\" click", "ui2.txt");
  Run(1);
  EXPECT_EQ(events.size(), 5u);
  EXPECT_TRUE(client->log().Contains("ui2.txt:1: button 'Jump Button' is not interactable"));
}

TEST_F(ScriptedInputTest, TouchesGetPhasesAndDeltas) {
  auto& script = ScriptedInput::For(*client);
  script.LoadString("0.25 touch down 0 100 100\n"
                    "0.25 touch down 1 200 100\n"
                    "0.5 touch move 1 300 100\n"
                    "1.0 touch up 0\n"
                    "1.0 touch up 1\n"
                    "1.0 touch move 7 1 1\n");
  using P = Input::Touch::Phase;
  // Read after Run returns, so the touches of the last frame must remain visible until the next
  // one begins.
  Input& in = client->input();
  Run(1);
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.GetTouch(0).phase, P::Began);
  EXPECT_EQ(in.GetTouch(1).position, Vec2(200, 100));
  Run(1);
  EXPECT_EQ(in.GetTouch(0).phase, P::Stationary);
  EXPECT_EQ(in.GetTouch(1).phase, P::Moved);
  // The finger went from x = 200 to 300. The delta covers one frame only, so in the next frame,
  // which has no touch line, it is back to zero.
  EXPECT_EQ(in.GetTouch(1).deltaPosition, Vec2(100, 0));
  Run(1);
  EXPECT_EQ(in.GetTouch(1).phase, P::Stationary);
  EXPECT_EQ(in.GetTouch(1).deltaPosition, Vec2(0, 0));
  Run(1);
  // Lifted touches are still listed in the frame in which they end, with phase Ended, and are gone
  // one frame later.
  ASSERT_EQ(in.touchCount(), 2);
  EXPECT_EQ(in.GetTouch(0).phase, P::Ended);
  // Moving a finger that is not down adds no touch and is only logged.
  EXPECT_TRUE(client->log().Contains("touch 7 is not down"));
  Run(1);
  EXPECT_EQ(in.touchCount(), 0);
}

}  // namespace
