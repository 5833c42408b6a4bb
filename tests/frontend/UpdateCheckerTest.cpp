/*
 * Runs an update gate and a one-button update action against a scripted store service, with a
 * loopback server answering the internet probe. A GatePhone builds the screen and its first step
 * starts the gate, which probes the network, asks the store if the probe succeeds, and then
 * settles the buttons and status line. After a successful query, a press asks the store again and
 * starts the update flow if the immediate update is still on offer. This work spreads over several
 * frames, so finished results are read once routineCount() has dropped to zero.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/UpdateChecker.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"
#include "platform/services/ClientServices.h"
#include "platform/services/LocalUpdateService.h"
#include "support/LoopbackServer.h"
#include "support/StepUntil.h"

namespace {

using frontend::UpdateChecker;
using services::AppUpdateInfo;
using services::LocalUpdateService;
using services::UpdateFlowResult;
using webtest::LoopbackServer;
using webtest::Reply;
using webtest::Seen;

// A port that was free a moment ago and has nobody listening now.
uint16_t ClosedPort() {
  // The port number is copied out before s is destroyed, so it outlives the listener and a probe
  // sent there finds nobody.
  LoopbackServer s([](const Seen&) { return Reply{}; });
  return s.port();
}

// A start screen with the gate, its buttons and status line.
struct GatePhone {
  // With a script the service answers by itself. With nullopt its requests stay pending until the
  // test answers them through infoRequests.
  GatePhone(std::string probe, std::optional<LocalUpdateService::Script> script) {
    // The phone is the current client only until the constructor returns, which is why Press opens
    // a scope of its own.
    engine::CurrentClientScope s(phone);
    service = script ? std::make_shared<LocalUpdateService>(*script) : std::make_shared<LocalUpdateService>();
    // The test keeps the same service object that the gate uses, so it can answer requests and
    // count started flows from outside.
    services::Provide<services::UpdateService>(phone, service);
    auto& scene = phone.scene();
    status = &scene.CreateGameObject("Status")->AddComponent<engine::Text>();
    update = &scene.CreateGameObject("Update")->AddComponent<engine::Button>();
    play = scene.CreateGameObject("Play");
    gate = &scene.CreateGameObject("Gate")->AddComponent<UpdateChecker>();
    gate->statusText = status;
    gate->updateButton = update;
    gate->playButton = play;
    gate->probeUrl = std::move(probe);
    // The listener captures this, so a GatePhone must stay at one address for as long as its
    // button can be clicked.
    update->onClick.AddListener([this] { gate->StartUpdate(); });
  }
  // Steps one frame before waiting, because a gate that has not started yet also has no routines
  // and would look finished.
  bool Run() {
    phone.Step(1.0f / 60);
    return testsupport::StepUntil(phone, [&] { return gate->routineCount() == 0; });
  }
  // No frame is stepped first here: the wait relies on the click having started its routine by the
  // time Click returns.
  bool Press() {
    engine::CurrentClientScope s(phone);
    update->Click();
    return testsupport::StepUntil(phone, [&] { return gate->routineCount() == 0; });
  }
  bool playShown() const { return play->activeSelf(); }
  bool updateShown() const { return update->gameObject().activeSelf(); }

  engine::Client phone{engine::ClientOptions{}};
  std::shared_ptr<LocalUpdateService> service;
  // These four point into the phone's scene and are valid only while phone lives.
  engine::Text* status = nullptr;
  engine::Button* update = nullptr;
  engine::GameObject* play = nullptr;
  UpdateChecker* gate = nullptr;
};

// Builds a script with one store answer and one flow result. A nullopt info makes the query fail,
// which the gate logs as -100.
LocalUpdateService::Script Store(std::optional<AppUpdateInfo> info, int flowStatus = -1) {
  LocalUpdateService::Script s;
  s.info = info;
  // Only status 6 carries an error code, so a failed flow logs -10 while 7 and -1 carry 0.
  s.flow = UpdateFlowResult{flowStatus, flowStatus == 6 ? -10 : 0};
  return s;
}

TEST(UpdateCheckerTest, ProbeByStoreAnswerByFlowGivesButtonsAndStatus) {
  LoopbackServer online([](const Seen&) { return Reply{204, ""}; });
  const std::string up = online.base() + "/generate_204";
  const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/generate_204";
  // The first value is the availability the gate logs, the second whether an immediate update is
  // allowed. Only {2, true} keeps the play button hidden after a successful query; {2, false}
  // opens the gate just as {1, false} does.
  const AppUpdateInfo none{1, false}, immediate{2, true}, flexible{2, false};

  struct Case {
    const char* name;
    std::string probe;
    std::optional<AppUpdateInfo> store;  // none: the query fails
    int flowStatus;                      // what the flow ends with if the player presses update; 0: no press
    bool play, update;                   // after everything
    const char* status;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"offline", down, immediate, 0, true, false, "Status: Игра доступна офлайн.",
       "⚠ [CheckForUpdate] Нет интернета. Разрешаем играть офлайн."},
      {"no probe address", "", immediate, 0, true, false, "Status: Игра доступна офлайн.",
       "⚠ [IsInternetAvailable] Интернет не доступен."},
      {"online, no update", up, none, 0, true, false, "Status: Игра доступна офлайн.",
       " [CheckForUpdate] Доступность обновления: 1"},
      {"online, flexible update only", up, flexible, 0, true, false, "Status: Игра доступна офлайн.",
       " [CheckForUpdate] Немедленное обновление разрешено: False"},
      {"online, immediate update", up, immediate, 0, false, true, "Status: Обновление доступно!",
       " [CheckForUpdate] Немедленное обновление разрешено: True"},
      {"store query fails", up, std::nullopt, 0, false, true, "",
       " [CheckForUpdate] Ошибка получения информации об обновлении: -100"},
      {"store query fails, then the button", up, std::nullopt, 1, false, true,
       "Status: Ошибка: обновление не найдено.", " [StartUpdate] Ошибка: информация об обновлении отсутствует!"},
      {"update cancelled", up, immediate, 7, false, true, "Status: Обновление отменено.",
       "⚠ [StartUpdate] Обновление отменено пользователем."},
      {"update fails", up, immediate, 6, false, true, "Status: Ошибка обновления!",
       " [StartUpdate] Ошибка обновления: -10"},
      {"update flow ends", up, immediate, -1, false, true, "Status: Обновление доступно!",
       " [StartUpdate] Статус обновления после запуска: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new phone and service, so log lines and flowsStarted cannot carry over from
    // the case before.
    GatePhone p(c.probe, Store(c.store, c.flowStatus));
    ASSERT_TRUE(p.Run());
    if (c.flowStatus != 0) {
      ASSERT_TRUE(p.Press());
      EXPECT_TRUE(p.phone.log().Contains(" [StartUpdate] Игрок нажал кнопку обновления."));
    }
    EXPECT_EQ(p.playShown(), c.play);
    EXPECT_EQ(p.updateShown(), c.update);
    EXPECT_EQ(p.status->text, c.status);
    EXPECT_TRUE(p.phone.log().Contains(c.log));
    // A flow needs both the immediate offer and a press. The cancelled (7), failed (6) and ended
    // (-1) cases expect 1, while the press after a failed query expects 0, since an empty optional
    // does not equal immediate.
    EXPECT_EQ(p.service->flowsStarted, c.store == immediate && c.flowStatus != 0 && c.flowStatus != 1 ? 1 : 0);
  }
}

// The answer changes between the check and the press: {2, true} first shows the update, then {1,
// false} opens the gate without starting a flow. It proves that the press acts on a new query and
// not on the remembered answer.
TEST(UpdateCheckerTest, TheUpdateGoneByThePressOpensTheGate) {
  LoopbackServer online([](const Seen&) { return Reply{204, ""}; });
  GatePhone p(online.base() + "/generate_204", std::nullopt);  // answered by hand
  p.phone.Step(1.0f / 60);
  // A pending request shows that the probe has succeeded and the gate now waits for the store.
  ASSERT_TRUE(testsupport::StepUntil(p.phone, [&] { return p.service->infoRequests.pending() == 1; }));
  p.service->infoRequests.Answer(AppUpdateInfo{2, true});
  ASSERT_TRUE(testsupport::StepUntil(p.phone, [&] { return p.gate->routineCount() == 0; }));
  EXPECT_EQ(p.status->text, "Status: Обновление доступно!");
  {
    engine::CurrentClientScope s(p.phone);
    // Press would not do here, as it waits for the routines to end and this one stays open until
    // the second answer is given below.
    p.update->Click();
  }
  // The first answer took its request off the queue, so a count of 1 means the press has made a
  // new one.
  ASSERT_TRUE(testsupport::StepUntil(p.phone, [&] { return p.service->infoRequests.pending() == 1; }));
  p.service->infoRequests.Answer(AppUpdateInfo{1, false});
  ASSERT_TRUE(testsupport::StepUntil(p.phone, [&] { return p.gate->routineCount() == 0; }));
  EXPECT_TRUE(p.phone.log().Contains("⚠ [StartUpdate] Обновление больше недоступно."));
  EXPECT_TRUE(p.phone.log().Contains(" [SetStatus] Обновление недоступно."));
  EXPECT_EQ(p.status->text, "Status: Игра доступна офлайн.");
  EXPECT_TRUE(p.playShown());
  EXPECT_EQ(p.service->flowsStarted, 0);
}

TEST(UpdateCheckerTest, TheProbeNeverHoldsAFrame) {
  std::promise<void> release;
  // The future is shared because the server's handler holds its own copy of it.
  auto released = release.get_future().share();
  LoopbackServer slow([released](const Seen&) {
    // The wait is bounded, so the handler cannot block forever if the release does not come.
    released.wait_for(std::chrono::seconds(10));
    return Reply{204, ""};
  });
  GatePhone p(slow.base() + "/generate_204", Store(AppUpdateInfo{1, false}));
  // Set before the first step, to let the probe outlast the reply that is being held back.
  p.gate->probeTimeout = 20;
  // This is half a second of scene time. A step that blocked on the probe would let the reply
  // arrive inside the loop, and the gate could already be open at the checks below.
  for (int i = 0; i < 30; ++i) p.phone.Step(1.0f / 60);
  // Thirty frames went by while the probe waited: the gate is still closed.
  EXPECT_FALSE(p.playShown());
  EXPECT_TRUE(p.updateShown());
  EXPECT_EQ(p.service->infoRequests.pending(), 0u);
  release.set_value();
  ASSERT_TRUE(testsupport::StepUntil(p.phone, [&] { return p.gate->routineCount() == 0; }));
  EXPECT_TRUE(p.playShown());
}

TEST(UpdateCheckerTest, WithoutAStatusLineNothingIsWrittenOrLogged) {
  GatePhone p("", Store(AppUpdateInfo{1, false}));
  // Cleared before Run, whose first step starts the gate, so even the earliest status change meets
  // the missing text.
  p.gate->statusText = nullptr;
  ASSERT_TRUE(p.Run());
  EXPECT_TRUE(p.playShown());
  EXPECT_FALSE(p.phone.log().Contains("[SetStatus]"));
}

// Unlike the gate's tests, no click listener is added here: the action hooks up the button it is
// given, so one click runs both the store query and the flow.
TEST(StartUpdateFlowActionTest, OneButtonChecksAndStartsTheFlow) {
  struct Case {
    const char* name;
    std::optional<AppUpdateInfo> store;
    int flowStatus;
    const char* status;
    int flows;
  };
  const std::vector<Case> cases = {
      {"no update", AppUpdateInfo{1, false}, -1, "Обновлений нет.", 0},
      {"flexible only", AppUpdateInfo{2, false}, -1, "Обновлений нет.", 0},
      {"query fails", std::nullopt, -1, "Ошибка проверки обновления.", 0},
      {"flow fails", AppUpdateInfo{2, true}, 6, "Ошибка обновления!", 1},
      {"flow cancelled", AppUpdateInfo{2, true}, 7, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Client phone{engine::ClientOptions{}};
    auto service = std::make_shared<LocalUpdateService>(Store(c.store, c.flowStatus));
    frontend::StartUpdateFlowAction* action = nullptr;
    engine::Text* status = nullptr;
    engine::Button* button = nullptr;
    {
      engine::CurrentClientScope s(phone);
      services::Provide<services::UpdateService>(phone, service);
      status = &phone.scene().CreateGameObject("Status")->AddComponent<engine::Text>();
      button = &phone.scene().CreateGameObject("Button")->AddComponent<engine::Button>();
      action = &phone.scene().CreateGameObject("Action")->AddComponent<frontend::StartUpdateFlowAction>();
      action->statusText = status;
      action->startUpdateFlowButton = button;
    }
    // The action sets up its button during this frame, so the click has to come after it.
    phone.Step(1.0f / 60);
    EXPECT_TRUE(phone.log().Contains("Кнопка обновления инициализирована."));
    {
      engine::CurrentClientScope s(phone);
      button->Click();
    }
    ASSERT_TRUE(testsupport::StepUntil(phone, [&] { return action->routineCount() == 0; }));
    EXPECT_EQ(status->text, c.status);
    // Starts are counted, not successes: a failed and a cancelled flow both give 1, while a
    // refused offer or failed query gives 0.
    EXPECT_EQ(service->flowsStarted, c.flows);
  }
}

}  // namespace
