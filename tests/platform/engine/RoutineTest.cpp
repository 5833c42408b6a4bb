/*
 * Starts coroutines on a component, steps a client frame by frame and checks in which frame each
 * one resumes and what ends it. StartRoutine runs a body at once up to its first pause; after that
 * client.Step resumes it between Update and LateUpdate. The first group uses lambdas that capture
 * the test's locals, so each lambda is kept in a variable that outlives its routine. The
 * routine_edges group uses free functions with reference parameters, a host that runs callbacks
 * from chosen hooks, and a count of live coroutine frames.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

struct Host : Component {
  // Routines append here too, so one list shows their place among the hooks.
  std::vector<std::string> trace;
  void Update() override { trace.push_back("Update"); }
  void LateUpdate() override { trace.push_back("LateUpdate"); }
};

// A type with a done() method can be awaited directly; the routine goes on once it returns true.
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

  // The scope is declared after the client so that it is destroyed first. The host belongs to the
  // scene, and the pointer is good only while its object exists.
  Client client;
  CurrentClientScope scope;
  Host* host;
};

TEST_F(RoutineTest, RunsAtOnceUntilItsFirstPause) {
  std::vector<int> marks;
  // The captures live in the lambda object and not in the coroutine frame, so r must stay in scope
  // until the routine has finished.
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
  // Gets the host's first frame out of the way so that the trace below holds one ordinary frame.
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
    // The wait is a parameter, so it is stored in the coroutine frame.
    auto r = [&](float w) -> Routine {
      co_await Wait(w);
      resumedAt = frame();
    };
    host->StartRoutine(r(c.wait));
    // The limit of 200 is well above the longest case, 50 frames, and turns a routine that never
    // resumes into a failed check instead of an endless loop.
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
  // The fourth test, in the third frame, sees the flag and resumes the routine at once. Frames(3)
  // ends in that same frame.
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
  // outer runs into inner, which starts its wait of 0.2. The first step reaches 0.1, and the
  // second reaches 0.2 and ends inner.
  host->StartRoutine(outer());
  Step();
  EXPECT_TRUE(log.empty());
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"inner done", "after join"}));  // same frame
  Step();
  req.finished = true;
  // Setting the flag resumes nothing by itself; the request is looked at again only in the next
  // step.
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
  // One tick came from the start and one from the step.
  EXPECT_EQ(ticks, 2);
  host->StopRoutine(h);
  EXPECT_FALSE(h.running());
  host->StopRoutine(h);  // stopping again does nothing
  Step();
  EXPECT_EQ(ticks, 2);

  RoutineHandle h2 = host->StartRoutine(loop());
  host->SetEnabled(false);  // disabling stops routines
  EXPECT_FALSE(h2.running());
  // The host must be enabled again before the next start, since an inactive one refuses routines.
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
  // Destroy takes effect at the end of a frame, so one more tick is allowed in the step after it,
  // and none after that.
  EXPECT_LE(ticks, before + 1);
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
  RoutineHandle self;
  int after = 0;
  auto r = [&]() -> Routine {
    co_await NextFrame();
    // self is captured by reference because it is assigned only when StartRoutine returns, which
    // is after the first pause. Stopping the running routine does not cut it off here; it ends at
    // the next co_await.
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
  // Calling r() only creates the coroutine. Its body waits for StartRoutine, so a refused start
  // leaves no side effects.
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
  // The exception must stay inside the step: it is logged, the routine ends, and the client can be
  // stepped again.
  Step();
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(client.log().Contains("boom"));
  Step();
}

}  // namespace

// ---- at the edges: where routines pause from, joins stopped from either
// side, hosts that vanish while their routine runs, scenes torn down with
// routines still waiting.

namespace routine_edges {

// Counts live coroutine frames: every routine below keeps one as a local.
struct FrameToken {
  // Tokens cannot be copied, so the count goes up and down once for each routine frame that holds
  // one.
  static inline int alive = 0;
  FrameToken() { ++alive; }
  ~FrameToken() { --alive; }
  FrameToken(const FrameToken&) = delete;
  FrameToken& operator=(const FrameToken&) = delete;
};

// Runs what a test hands it at the named hook, once.
struct Host : Component {
  // Keyed by hook name. Inside this namespace Host means this type and hides the tracing one
  // above.
  std::map<std::string, std::function<void(Host&)>> once;
  void Run(const char* hook) {
    auto it = once.find(hook);
    if (it == once.end()) return;
    // Taking the callback out before running it keeps it alive during the call, and lets it
    // register another for the same hook.
    auto f = std::move(it->second);
    once.erase(it);
    f(*this);
  }
  void Start() override { Run("Start"); }
  void FixedUpdate() override { Run("FixedUpdate"); }
  void Update() override { Run("Update"); }
  void LateUpdate() override { Run("LateUpdate"); }
};

struct CountingRequest {
  bool finished = false;
  mutable int polls = 0;
  bool done() const {
    ++polls;
    return finished;
  }
};

// resumedAt is written only after the condition came true, so -1 means still waiting. tests counts
// each evaluation, including the one at the await.
Routine UntilFlag(int& tests, const bool& flag, int& resumedAt, Scene& s) {
  FrameToken t;
  co_await Until([&] {
    ++tests;
    return flag;
  });
  resumedAt = s.frameCount();
}

Routine AwaitRequest(CountingRequest& req, int& resumedAt, Scene& s) {
  FrameToken t;
  co_await req;
  resumedAt = s.frameCount();
}

// The callable is stored in this frame, so the temporary lambda a caller passes in may disappear.
// The frame it records includes the join on the routine that pause() returns.
Routine MarkAfter(std::function<Routine()> pause, int& at, Scene& s) {
  FrameToken t;
  co_await pause();
  at = s.frameCount();
}

// The numbers match the kinds array of the test below, where only the default case is expected to
// take two frames.
Routine Pause(int kind) {
  switch (kind) {
    case 0: co_await Wait(0); break;
    case 1: co_await Wait(-1); break;
    case 2: co_await NextFrame(); break;
    case 3: co_await Frames(1); break;
    default: co_await Frames(2); break;
  }
}

// Never ends by itself. Each tick is one run of the body, so an unchanged count proves it was not
// resumed.
Routine Forever(int& ticks) {
  FrameToken t;
  for (;;) {
    ++ticks;
    co_await NextFrame();
  }
}

// Far longer than the few steps taken here, so if a joiner of this routine goes on, its target was
// stopped and did not finish.
Routine WaitLong() {
  FrameToken t;
  co_await Wait(1000);
}

Routine JoinHandle(const RoutineHandle& h, int& at, Scene& s) {
  FrameToken t;
  co_await h;
  at = s.frameCount();
}

class RoutineEdgeTest : public ::testing::Test {
 protected:
  RoutineEdgeTest()
      : content(std::make_shared<Content>()), client(ClientOptions{"re", 1, "", "", content}), scope(client) {
    host = MakeHost("host");
  }
  Host* MakeHost(const std::string& name) { return &scene().CreateGameObject(name)->AddComponent<Host>(); }
  Scene& scene() { return client.scene(); }
  void Step(float dt = 0.1f) { client.Step(dt); }
  int frame() { return scene().frameCount(); }

  // Declared first because the client is built from it. It is shared, so a scene added by a test
  // after construction can still be loaded by name.
  std::shared_ptr<Content> content;
  Client client;
  CurrentClientScope scope;
  Host* host;
};

TEST_F(RoutineEdgeTest, AConditionIsTestedOncePerFrameWhereverItPaused) {
  for (bool fromUpdate : {true, false}) {
    SCOPED_TRACE(fromUpdate ? "paused in Update" : "paused between frames");
    int tests = 0, resumedAt = -1;
    bool flag = false;
    auto start = [&](Host& h) { h.StartRoutine(UntilFlag(tests, flag, resumedAt, scene())); };
    if (fromUpdate) {
      host->once["Update"] = start;
      Step();
    } else {
      start(*host);
    }
    // Started in Update, the routine meets this frame's routine phase right after its await. A
    // second test there would make the count 2.
    EXPECT_EQ(tests, 1);
    Step();
    EXPECT_EQ(tests, 2);
    flag = true;
    Step();
    EXPECT_EQ(tests, 3);
    EXPECT_EQ(resumedAt, frame());

    CountingRequest req;
    int requestAt = -1;
    auto startRequest = [&](Host& h) { h.StartRoutine(AwaitRequest(req, requestAt, scene())); };
    if (fromUpdate) {
      host->once["Update"] = startRequest;
      Step();
    } else {
      startRequest(*host);
    }
    EXPECT_EQ(req.polls, 1);
    Step();
    EXPECT_EQ(req.polls, 2);
    req.finished = true;
    Step();
    EXPECT_EQ(requestAt, frame());
  }
}

TEST_F(RoutineEdgeTest, ShortPausesResumeOnTheNextFrameFromEveryPhase) {
  const char* kinds[] = {"Wait(0)", "Wait(-1)", "NextFrame", "Frames(1)", "Frames(2)"};
  Step();  // the host has started
  for (const char* phase : {"Start", "FixedUpdate", "Update", "LateUpdate", "between frames"}) {
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE(std::string(phase) + " " + kinds[kind]);
      // A component gets Start only once, so each round of that phase needs its own new object.
      Host* h = std::string(phase) == "Start" ? MakeHost("fresh") : host;
      int startedAt = -1, at = -1;
      auto begin = [&, kind](Host& x) {
        // Noted when the hook fires, because the hook may fire only in a later step than the one
        // that follows its registration.
        startedAt = frame();
        x.StartRoutine(MarkAfter([kind] { return Pause(kind); }, at, scene()));
      };
      if (std::string(phase) == "between frames")
        begin(*h);
      else
        h->once[phase] = begin;
      for (int i = 0; i < 5 && at < 0; ++i) Step(0.02f);
      EXPECT_EQ(at - startedAt, kind == 4 ? 2 : 1);
      // The callback refers to locals of this round, so an unused one must not stay behind.
      h->once.clear();
    }
  }
}

TEST_F(RoutineEdgeTest, JoinsResumeInTheFrameTheirTargetEnds) {
  std::vector<std::pair<std::string, int>> ends;
  struct Chain {
    static Routine Leaf(std::vector<std::pair<std::string, int>>& e, Scene& s) {
      FrameToken t;
      co_await Frames(2);
      e.push_back({"leaf", s.frameCount()});
    }
    static Routine Mid(std::vector<std::pair<std::string, int>>& e, Scene& s) {
      FrameToken t;
      co_await Leaf(e, s);
      e.push_back({"mid", s.frameCount()});
    }
    static Routine Top(std::vector<std::pair<std::string, int>>& e, Scene& s) {
      FrameToken t;
      co_await Mid(e, s);
      e.push_back({"top", s.frameCount()});
    }
    static Routine Instant() { co_return; }
  };
  host->StartRoutine(Chain::Top(ends, scene()));
  int f0 = frame();
  Step();
  Step();
  // The order of the entries matters as well as the frame: each joiner goes on only after its
  // target has ended, so leaf comes before mid and mid before top.
  EXPECT_EQ(ends, (std::vector<std::pair<std::string, int>>{{"leaf", f0 + 2}, {"mid", f0 + 2}, {"top", f0 + 2}}));

  // A finished handle and an empty one do not pause at all.
  RoutineHandle finished = host->StartRoutine(Chain::Instant());
  EXPECT_FALSE(finished.running());
  int at = -1;
  host->StartRoutine(JoinHandle(finished, at, scene()));
  // The join completed within StartRoutine, since no frame was stepped in between.
  EXPECT_EQ(at, frame());
  RoutineHandle none;
  at = -1;
  host->StartRoutine(JoinHandle(none, at, scene()));
  EXPECT_EQ(at, frame());
}

TEST_F(RoutineEdgeTest, StoppingAJoinerOrTheRoutineItWaitsOn) {
  // The target stops the routine that waits to join it: that one never goes on, the target does.
  RoutineHandle target, joiner;
  int joinedAt = -1, targetEnd = -1;
  struct R {
    // Both handles are passed by reference. The joiner's is still empty when the target starts,
    // and is filled in before the target resumes and stops it.
    static Routine Target(Host& h, RoutineHandle& joiner, int& end, Scene& s) {
      FrameToken t;
      co_await NextFrame();
      h.StopRoutine(joiner);
      co_await NextFrame();
      end = s.frameCount();
    }
    static Routine Stopper(Host& h, RoutineHandle& target) {
      FrameToken t;
      co_await NextFrame();
      h.StopRoutine(target);
    }
  };
  target = host->StartRoutine(R::Target(*host, joiner, targetEnd, scene()));
  joiner = host->StartRoutine(JoinHandle(target, joinedAt, scene()));
  Step();
  Step();
  EXPECT_EQ(joinedAt, -1);
  EXPECT_EQ(targetEnd, frame());
  // The stopped joiner and the finished target have both left the host's count.
  EXPECT_EQ(host->routineCount(), 0u);

  // A third routine stops the target: the joiner goes on in that same frame.
  RoutineHandle longOne = host->StartRoutine(WaitLong());
  int at = -1;
  host->StartRoutine(JoinHandle(longOne, at, scene()));
  host->StartRoutine(R::Stopper(*host, longOne));
  Step();
  // The stopper resumes in the step's routine phase, and the joiner goes on in that phase without
  // waiting for another frame.
  EXPECT_EQ(at, frame());
  EXPECT_EQ(host->routineCount(), 0u);
}

Routine LoadsTheNextScene(Scene& s, int& ticks, bool& afterLoad, bool& afterPause) {
  FrameToken t;
  co_await NextFrame();
  s.LoadSceneNow("Next");  // this routine's host goes with the old scene
  afterLoad = true;
  co_await Forever(ticks);  // nothing left to run it on
  co_await NextFrame();
  afterPause = true;
}

TEST_F(RoutineEdgeTest, AHostDestroyedWhileItsRoutineRuns) {
  content->AddScene("Next", Json::parse(R"({"objects": [{"name": "n"}]})"));
  int ticks = 0;
  bool afterLoad = false, afterPause = false;
  RoutineHandle h = host->StartRoutine(LoadsTheNextScene(scene(), ticks, afterLoad, afterPause));
  Step();
  EXPECT_TRUE(afterLoad);
  EXPECT_EQ(ticks, 0);
  // The host's destruction ended the routine, although its code was still running at that moment
  // and went on as far as the next await.
  EXPECT_FALSE(h.running());
  Step();
  Step();
  EXPECT_FALSE(afterPause);
  EXPECT_NE(scene().Find("n"), nullptr);
  // Neither the old host's routine nor the nested one may stay behind in the scene's waiting list.
  EXPECT_EQ(scene().routines().waitingCount(), 0u);

  // A routine that destroys its own object goes on until the end of the frame, then stops.
  Host* self = MakeHost("self");
  int selfTicks = 0;
  // Host and counter are passed as parameters because those are kept in the coroutine frame;
  // captures would vanish with this temporary lambda.
  self->StartRoutine([](Host& h, int& n) -> Routine {
    FrameToken t;
    for (;;) {
      ++n;
      h.scene().Destroy(&h.gameObject());
      co_await NextFrame();
    }
  }(*self, selfTicks));
  Step();  // it ran once more in this frame's routine phase
  Step();
  // The start makes one tick and the first step another. The object is removed at the end of that
  // frame, so the second step adds none.
  EXPECT_EQ(selfTicks, 2);
}

TEST_F(RoutineEdgeTest, ARoutineRunOnAComponentDestroyedThatSameFrame) {
  Host* other = MakeHost("other");
  int ticks = 0, joinedAt = -1, destroyedAt = -1;
  host->StartRoutine([](Host& other, int& ticks, int& joinedAt, int& destroyedAt) -> Routine {
    FrameToken t;
    co_await NextFrame();
    RoutineHandle h = other.StartRoutine(Forever(ticks));
    destroyedAt = other.scene().frameCount();
    // The scene outlives the object, so it is taken now for use after the join, when other no
    // longer exists.
    Scene& s = other.scene();
    s.Destroy(&other.gameObject());
    co_await h;
    joinedAt = s.frameCount();
  }(*other, ticks, joinedAt, destroyedAt));
  Step();
  // Forever ran once when it was started during the routine phase, and was not resumed again in
  // that phase.
  EXPECT_EQ(ticks, 1);
  Step();
  EXPECT_EQ(joinedAt, destroyedAt + 1);  // the routine phase after the destroy
  Step();
  EXPECT_EQ(ticks, 1);
}

TEST(RoutineLifetimeTest, AClientDestroyedWithRoutinesWaitingFreesEveryFrame) {
  // Routine frames hold references to these, so they are declared where they outlive the client.
  int ticks = 0, at = -1;
  bool never = false;
  CountingRequest request;
  {
    Client c(ClientOptions{"life", 1, "", "", nullptr});
    CurrentClientScope scope(c);
    Scene& s = c.scene();
    Host* a = &s.CreateGameObject("a")->AddComponent<Host>();
    Host* b = &s.CreateGameObject("b")->AddComponent<Host>();
    int tests = 0, r = -1;
    a->StartRoutine(WaitLong());
    a->StartRoutine(Forever(ticks));
    a->StartRoutine(UntilFlag(tests, never, r, s));
    a->StartRoutine(AwaitRequest(request, r, s));
    a->StartRoutine(MarkAfter([] { return WaitLong(); }, r, s));  // a join on a nested routine
    RoutineHandle longOnA = a->StartRoutine(WaitLong());
    b->StartRoutine(JoinHandle(longOnA, at, s));  // across components
    // Two routines that wait for each other, and one that waits for itself: stuck, but not leaked.
    RoutineHandle first, second, self;
    struct Stuck {
      // By reference, so that the handle is read after the pause, once all three are assigned. An
      // empty handle would not pause the join and no cycle would form.
      static Routine Join(RoutineHandle& other) {
        FrameToken t;
        co_await NextFrame();
        co_await other;
      }
    };
    first = a->StartRoutine(Stuck::Join(second));
    second = b->StartRoutine(Stuck::Join(first));
    self = b->StartRoutine(Stuck::Join(self));
    // A joiner whose host is gone before its target ends.
    Host* gone = &s.CreateGameObject("gone")->AddComponent<Host>();
    gone->StartRoutine(JoinHandle(longOnA, at, s));
    s.Destroy(&gone->gameObject());
    for (int i = 0; i < 3; ++i) c.Step(0.1f);
    // Eight tokens belong to the routines started before the cycles, including the one nested in
    // MarkAfter, so more than eight means that later ones are held as well.
    EXPECT_GT(FrameToken::alive, 8);
  }
  // Routines in a cycle can never finish, so reaching zero shows that teardown frees frames
  // without waiting for them to end.
  EXPECT_EQ(FrameToken::alive, 0);
  // No joiner was resumed, neither when its own host went nor when the client took down its
  // target.
  EXPECT_EQ(at, -1);
}

}  // namespace routine_edges
