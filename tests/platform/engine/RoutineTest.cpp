#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

struct Host : Component {
  std::vector<std::string> trace;
  void Update() override { trace.push_back("Update"); }
  void LateUpdate() override { trace.push_back("LateUpdate"); }
};

struct FakeRequest {
  bool finished = false;
  bool done() const { return finished; }
};

class RoutineTest : public ::testing::Test {
 protected:
  RoutineTest() : client(ClientOptions{"r", 1, "", "", std::make_shared<Content>()}), scope(client) {
    host = &client.scene().CreateGameObject("host")->AddComponent<Host>();
  }
  void Step(float dt = 0.1f) { client.Step(dt); }
  int frame() { return client.scene().frameCount(); }

  Client client;
  CurrentClientScope scope;
  Host* host;
};

TEST_F(RoutineTest, RunsAtOnceUntilItsFirstPause) {
  std::vector<int> marks;
  auto r = [&]() -> Routine {
    marks.push_back(1);
    co_await NextFrame();
    marks.push_back(2);
  };
  host->StartRoutine(r());
  EXPECT_EQ(marks, (std::vector<int>{1}));
  Step();
  EXPECT_EQ(marks, (std::vector<int>{1, 2}));
}

TEST_F(RoutineTest, ResumesBetweenUpdateAndLateUpdate) {
  Step();  // Start
  host->trace.clear();
  auto r = [&]() -> Routine {
    co_await NextFrame();
    host->trace.push_back("routine");
  };
  host->StartRoutine(r());
  Step();
  EXPECT_EQ(host->trace, (std::vector<std::string>{"Update", "routine", "LateUpdate"}));
}

TEST_F(RoutineTest, WaitTiming) {
  struct Case {
    float wait;
    float dt;
    int framesUntilResume;
  };
  // A wait of s <= 0 resumes next frame; otherwise the first frame whose time reaches start + s.
  for (Case c : {Case{0.0f, 0.1f, 1}, Case{-1.0f, 0.1f, 1}, Case{0.3f, 0.1f, 3}, Case{0.25f, 0.1f, 3},
                 Case{1.0f, 0.02f, 50}, Case{0.02f, 0.02f, 1}}) {
    int start = frame();
    int resumedAt = -1;
    auto r = [&](float w) -> Routine {
      co_await Wait(w);
      resumedAt = frame();
    };
    host->StartRoutine(r(c.wait));
    for (int i = 0; i < 200 && resumedAt < 0; ++i) Step(c.dt);
    EXPECT_EQ(resumedAt - start, c.framesUntilResume) << "wait " << c.wait << " dt " << c.dt;
  }
}

TEST_F(RoutineTest, FramesAndUntil) {
  int start = frame();
  int after3 = -1;
  auto frames = [&]() -> Routine {
    co_await Frames(3);
    after3 = frame();
  };
  host->StartRoutine(frames());
  bool flag = false;
  int tests = 0;
  int untilAt = -1;
  auto until = [&]() -> Routine {
    co_await Until([&] {
      ++tests;
      return flag;
    });
    untilAt = frame();
  };
  host->StartRoutine(until());
  EXPECT_EQ(tests, 1);  // tested once at the await
  Step();
  Step();
  EXPECT_EQ(tests, 3);  // then once per frame
  flag = true;
  Step();
  EXPECT_EQ(untilAt, start + 3);
  EXPECT_EQ(after3, start + 3);
  // A condition already true does not pause.
  bool ran = false;
  auto now = [&]() -> Routine {
    co_await Until([] { return true; });
    ran = true;
  };
  host->StartRoutine(now());
  EXPECT_TRUE(ran);
}

TEST_F(RoutineTest, JoinAndAsyncRequest) {
  std::vector<std::string> log;
  FakeRequest req;
  auto inner = [&]() -> Routine {
    co_await Wait(0.2f);
    log.push_back("inner done");
  };
  auto outer = [&]() -> Routine {
    co_await inner();
    log.push_back("after join");
    co_await req;
    log.push_back("after request");
  };
  host->StartRoutine(outer());
  Step();
  EXPECT_TRUE(log.empty());
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"inner done", "after join"}));  // same frame
  Step();
  req.finished = true;
  EXPECT_EQ(log.size(), 2u);
  Step();
  EXPECT_EQ(log.back(), "after request");
}

TEST_F(RoutineTest, StopsWithItsHandleAndItsHost) {
  int ticks = 0;
  auto loop = [&]() -> Routine {
    for (;;) {
      ++ticks;
      co_await NextFrame();
    }
  };
  RoutineHandle h = host->StartRoutine(loop());
  EXPECT_TRUE(h.running());
  Step();
  EXPECT_EQ(ticks, 2);
  host->StopRoutine(h);
  EXPECT_FALSE(h.running());
  host->StopRoutine(h);  // stopping again does nothing
  Step();
  EXPECT_EQ(ticks, 2);

  RoutineHandle h2 = host->StartRoutine(loop());
  host->SetEnabled(false);  // disabling stops routines
  EXPECT_FALSE(h2.running());
  host->SetEnabled(true);
  RoutineHandle h3 = host->StartRoutine(loop());
  host->gameObject().SetActive(false);
  EXPECT_FALSE(h3.running());
  host->gameObject().SetActive(true);
  RoutineHandle h4 = host->StartRoutine(loop());
  client.scene().Destroy(&host->gameObject());
  int before = ticks;
  Step();
  EXPECT_FALSE(h4.running());
  Step();
  EXPECT_LE(ticks, before + 1);
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
  RoutineHandle self;
  int after = 0;
  auto r = [&]() -> Routine {
    co_await NextFrame();
    host->StopRoutine(self);
    co_await NextFrame();
    ++after;
  };
  self = host->StartRoutine(r());
  Step();
  Step();
  EXPECT_EQ(after, 0);
  EXPECT_EQ(host->routineCount(), 0u);
}

TEST_F(RoutineTest, InactiveHostRefusesToStart) {
  host->gameObject().SetActive(false);
  bool ran = false;
  auto r = [&]() -> Routine {
    ran = true;
    co_return;
  };
  RoutineHandle h = host->StartRoutine(r());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(client.log().Contains("Routine not started"));
}

TEST_F(RoutineTest, AThrowingRoutineIsLoggedAndEnds) {
  auto r = [&]() -> Routine {
    co_await NextFrame();
    throw std::runtime_error("boom");
  };
  RoutineHandle h = host->StartRoutine(r());
  Step();
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(client.log().Contains("boom"));
  Step();
}

}  // namespace
