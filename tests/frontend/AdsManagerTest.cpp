/*
 * Drives an AdsManager on a simulated phone against a local ad service, whose events the tests
 * raise by hand or leave to a script. ShowAd takes a callback that must be answered once, with
 * true if a reward arrived during that show and false otherwise. After raising events the tests
 * step frames before they read the answers. They make their phone the current client around
 * ShowAd, since several phones can exist at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/AdsManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/services/ClientServices.h"
#include "platform/services/LocalAdService.h"

namespace {

using frontend::AdsManager;
using services::LocalAdService;

// A phone with the local ad network and an initialised AdsManager.
struct AdPhone {
  explicit AdPhone(LocalAdService::Script script = LocalAdService::Script::Manual, std::string key = "test-key") {
    engine::CurrentClientScope s(phone);
    service = std::make_shared<LocalAdService>(script);
    services::Provide<services::AdService>(phone, service);
    ads = &phone.scene().CreateGameObject("Ads")->AddComponent<AdsManager>();
    // The key is set after AddComponent but before the first frame, so Start already finds it.
    ads->appKey = std::move(key);
    Frames(2);  // Start initialises; the network answers next frame
  }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) phone.Step(0.02f);
  }
  engine::Client phone{engine::ClientOptions{}};
  std::shared_ptr<LocalAdService> service;
  // Owned by the phone's scene, so it is valid only while phone lives.
  AdsManager* ads = nullptr;
};

class AdsManagerTest : public ::testing::Test {
 protected:
  void Frame() { p.Frames(); }
  // Must stay above the references below, which bind to its members.
  AdPhone p;
  engine::Client& phone = p.phone;
  std::shared_ptr<LocalAdService>& service = p.service;
  AdsManager*& ads = p.ads;
};

TEST_F(AdsManagerTest, InitialisesWithItsKeyAndStaysTheOneInstance) {
  EXPECT_TRUE(service->initialized());
  EXPECT_TRUE(phone.log().Contains("Sdk in initialized!!"));
  engine::CurrentClientScope s(phone);
  EXPECT_EQ(AdsManager::_instance(), ads);
  auto* second = phone.scene().CreateGameObject("Ads2");
  second->AddComponent<AdsManager>();
  // The duplicate is looked for a frame later, and by object name: the whole second object has to
  // go, not just its component.
  Frame();
  EXPECT_EQ(AdsManager::_instance(), ads);
  EXPECT_EQ(phone.scene().Find("Ads2"), nullptr);
  EXPECT_NE(phone.scene().Find("Ads"), nullptr);
}

// One table of what the network reports after ShowAd; every call hears exactly one right answer.
TEST_F(AdsManagerTest, EveryShowIsAnsweredExactlyOnce) {
  // expected[i] lists the answers call i heard, in order. {{true}, {false}, {}} means call 0 got
  // one true and call 1 one false. An empty list means no answer, which differs from a false; no
  // step makes a third call, so the last list stays empty.
  struct Case {
    const char* name;
    bool ready;                        // an available video was reported first
    std::vector<std::string> steps;    // "show0", "show1" (a call), or an event
    std::vector<std::vector<bool>> expected;
  };
  // The first event that settles a show wins: in "failure after the reward" the reward gives true,
  // and the later fail and close add nothing. A show requested while another is pending is refused
  // with false and leaves the first one untouched. A reward that comes before any show is not
  // saved up, so the next video closed early still gives false.
  const std::vector<Case> cases = {
      {"reward then close", true, {"show0", "opened", "reward", "close"}, {{true}, {}, {}}},
      {"early close", true, {"show0", "opened", "close"}, {{false}, {}, {}}},
      {"show fails", true, {"show0", "fail"}, {{false}, {}, {}}},
      {"failure after the reward", true, {"show0", "reward", "fail", "close"}, {{true}, {}, {}}},
      {"two rewards", true, {"show0", "reward", "reward", "close"}, {{true}, {}, {}}},
      {"second show while pending", true, {"show0", "show1", "reward", "close"}, {{true}, {false}, {}}},
      {"no video", false, {"show0"}, {{false}, {}, {}}},
      {"video gone since", true, {"gone", "show0"}, {{false}, {}, {}}},
      {"stray reward before the next video", true, {"reward", "show0", "close"}, {{false}, {}, {}}},
      {"two videos in a row", true, {"show0", "reward", "close", "show1", "close"}, {{true}, {false}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new phone for each case keeps availability, rewards and pending shows from carrying over.
    AdPhone t;
    std::vector<std::vector<bool>> answers(3);
    // Answers are appended, not overwritten, so a second answer to the same call makes the
    // comparison fail.
    auto recorder = [&answers](int call) { return [&answers, call](bool v) { answers[call].push_back(v); }; };
    if (c.ready) {
      t.service->RaiseAvailable(true);
      t.Frames();
    }
    for (const std::string& step : c.steps) {
      {
        engine::CurrentClientScope s(t.phone);
        if (step == "show0") t.ads->ShowAd(recorder(0));
        else if (step == "show1") t.ads->ShowAd(recorder(1));
        else if (step == "opened") t.service->RaiseOpened();
        else if (step == "reward") t.service->RaiseRewarded("coins", 5);
        else if (step == "close") t.service->RaiseClosed();
        else if (step == "fail") t.service->RaiseShowFailed("broken");
        else if (step == "gone") t.service->RaiseAvailable(false);
      }
      // One frame after every step lets the manager handle that event before the next one is
      // raised.
      t.Frames();
    }
    // Extra frames give a late or repeated answer time to show up before the count is checked.
    t.Frames(5);
    EXPECT_EQ(answers, c.expected);
    EXPECT_FALSE(t.ads->showPending());
  }
}

TEST_F(AdsManagerTest, ShowWithoutReadyVideoWarnsAndAnswersAtOnce) {
  engine::CurrentClientScope s(phone);
  // value starts as true, so the false below must have been written by the callback, and no frame
  // is stepped before the check.
  bool answered = false, value = true;
  ads->ShowAd([&](bool v) { answered = true; value = v; });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(value);
  ads->ShowAd(nullptr);  // no callback: only the warning
  EXPECT_EQ(phone.log().CountContaining("Реклама недоступна."), 2u);
  EXPECT_EQ(service->showCount(), 0);
}

TEST_F(AdsManagerTest, RewardLogNamesThePlacementAndAnAnswerMayShowTheNextVideo) {
  service->RaiseAvailable(true);
  Frame();
  int shown = 0;
  std::vector<bool> second;
  {
    engine::CurrentClientScope s(phone);
    ads->ShowAd([&](bool v) {
      // The first show must no longer be pending when its callback runs, or this nested call would
      // be refused. A showCount of 2 below proves that it reached the service.
      ++shown;
      // Asked again from inside an early close: a fresh show, not a refusal.
      if (!v) ads->ShowAd([&](bool w) { second.push_back(w); });
    });
  }
  service->RaiseClosed();
  Frame();
  // Counts only the outer callback; the reward for the second video must not call it again.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(service->showCount(), 2);
  service->RaiseRewarded("gems", 3);
  service->RaiseClosed();
  Frame();
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_TRUE(phone.log().Contains("Реклама завершена. Награда: gems - 3"));
}

TEST_F(AdsManagerTest, ScriptedServicePlaysAWholeVideo) {
  // No events are raised by hand here: each script plays its own course within the frames stepped
  // below.
  for (auto [script, expected] : {std::pair{LocalAdService::Script::Reward, std::vector<bool>{true}},
                                  std::pair{LocalAdService::Script::EarlyClose, std::vector<bool>{false}},
                                  std::pair{LocalAdService::Script::ShowFails, std::vector<bool>{false}},
                                  std::pair{LocalAdService::Script::NoVideo, std::vector<bool>{false}}}) {
    AdPhone t(script);
    t.Frames();
    std::vector<bool> got;
    {
      engine::CurrentClientScope s(t.phone);
      // The fixture's phone has an AdsManager as well, so _instance() has to return the one of the
      // current client, t.phone.
      AdsManager::_instance()->ShowAd([&](bool v) { got.push_back(v); });
    }
    t.Frames(5);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(AdsManagerTest, NoKeyMeansNoVideoEver) {
  // Only the key differs from the Reward case above, which does get a video, so the script cannot
  // be the reason that none is ready.
  AdPhone t(LocalAdService::Script::Reward, "");
  t.Frames();
  EXPECT_FALSE(t.ads->IsAdReady());
  EXPECT_TRUE(t.phone.log().Contains("no application key"));
}

}  // namespace
