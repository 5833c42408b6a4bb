// Routines at the edges: where they pause from, joins that are stopped from
// either side, hosts that vanish while their routine runs, and scenes torn
// down with routines still waiting.
#include <gtest/gtest.h>

#include <map>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

// Counts live coroutine frames: every routine below keeps one as a local.
struct FrameToken {
  // One count for the whole test program, so it returns to zero only when each routine frame that
  // holds a token has been destroyed.
  static inline int alive = 0;
  FrameToken() { ++alive; }
  ~FrameToken() { --alive; }
  FrameToken(const FrameToken&) = delete;
  FrameToken& operator=(const FrameToken&) = delete;
};

// Runs what a test hands it at the named hook, once.
struct Host : Component {
  std::map<std::string, std::function<void(Host&)>> once;
  void Run(const char* hook) {
    auto it = once.find(hook);
    if (it == once.end()) return;
    // The callback is moved out and its entry erased before the call, so it can put a new one
    // under the same hook without that being erased afterwards.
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
  // Mutable because done() is const and still has to count its calls.
  mutable int polls = 0;
  bool done() const {
    ++polls;
    return finished;
  }
};

// The parameters are references and stay references in the coroutine frame, so the caller's
// variables must live as long as the routine can still resume.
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

// pause is taken by value so that the callable lives in this routine's own frame. The routine it
// returns is joined, and a join resumes in the frame its target ends, so the nesting adds no frame
// to the measured pause.
Routine MarkAfter(std::function<Routine()> pause, int& at, Scene& s) {
  FrameToken t;
  co_await pause();
  at = s.frameCount();
}

// The cases follow the order of the kinds array in the test that uses them: 0 to 3 should take one
// frame, and the default two.
Routine Pause(int kind) {
  switch (kind) {
    case 0: co_await Wait(0); break;
    case 1: co_await Wait(-1); break;
    case 2: co_await NextFrame(); break;
    case 3: co_await Frames(1); break;
    default: co_await Frames(2); break;
  }
}

// ticks counts the first run as well as each resume: started and then stepped twice, it reads 3.
Routine Forever(int& ticks) {
  FrameToken t;
  for (;;) {
    ++ticks;
    co_await NextFrame();
  }
}

// At the 0.1 second steps used here this would take about ten thousand frames, so in these tests
// it ends only by being stopped or torn down.
Routine WaitLong() {
  FrameToken t;
  co_await Wait(1000);
}

// at keeps the caller's value, -1 in these tests, for as long as the join has not completed. That
// is how a test sees that a joiner never went on.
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

  // Members are built in this order and destroyed in reverse: the client needs content, and the
  // scope needs the client for its whole life. The test keeps its own pointer to content so it can
  // add scenes later.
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
    // The await itself makes the first test. When that happens in Update, the routine phase of the
    // same frame is still to come and must not test again, so the count stays 1 in both variants.
    EXPECT_EQ(tests, 1);
    Step();
    EXPECT_EQ(tests, 2);
    flag = true;
    Step();
    // The third test sees the flag and the routine resumes in that same frame, with no extra frame
    // between the test and the resume.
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
    // A request follows the same rule as a condition: polled once at the await, then once in each
    // later frame.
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
      // Start runs once per component, so that phase needs a new host each time; the other phases
      // can share the old one.
      Host* h = std::string(phase) == "Start" ? MakeHost("fresh") : host;
      int startedAt = -1, at = -1;
      auto begin = [&, kind](Host& x) {
        // The frame is noted inside the hook, so frames that pass before the hook runs do not
        // count towards the pause.
        startedAt = frame();
        x.StartRoutine(MarkAfter([kind] { return Pause(kind); }, at, scene()));
      };
      if (std::string(phase) == "between frames")
        begin(*h);
      else
        h->once[phase] = begin;
      for (int i = 0; i < 5 && at < 0; ++i) Step(0.02f);
      // Frames(2) begun in frame 7 has to end in frame 9, and the other four kinds in frame 8,
      // whichever phase they began in.
      EXPECT_EQ(at - startedAt, kind == 4 ? 2 : 1);
      // A callback that never ran would hold references to this round's locals, so none may be
      // left for the next round.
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
  // This runs Top, Mid and Leaf at once, down to Leaf's pause. Two frames later Leaf ends and the
  // other two unwind in the same frame, innermost first.
  host->StartRoutine(Chain::Top(ends, scene()));
  int f0 = frame();
  Step();
  Step();
  EXPECT_EQ(ends, (std::vector<std::pair<std::string, int>>{{"leaf", f0 + 2}, {"mid", f0 + 2}, {"top", f0 + 2}}));

  // A finished handle and an empty one do not pause at all.
  RoutineHandle finished = host->StartRoutine(Chain::Instant());
  EXPECT_FALSE(finished.running());
  int at = -1;
  host->StartRoutine(JoinHandle(finished, at, scene()));
  // No step lies between the start and this check, so the join must have completed inside
  // StartRoutine.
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
    // joiner is a reference because the target starts before that handle is assigned. The pause
    // before StopRoutine gives the test time to fill it in.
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
  // The first step stops the joiner and the second ends the target. The target's end must not wake
  // a joiner that is already stopped.
  EXPECT_EQ(joinedAt, -1);
  EXPECT_EQ(targetEnd, frame());
  EXPECT_EQ(host->routineCount(), 0u);

  // A third routine stops the target: the joiner goes on in that same frame.
  RoutineHandle longOne = host->StartRoutine(WaitLong());
  int at = -1;
  host->StartRoutine(JoinHandle(longOne, at, scene()));
  host->StartRoutine(R::Stopper(*host, longOne));
  Step();
  // The target had about 1000 seconds to go, so only the stop can have released the joiner: a
  // stopped routine counts as ended for those that join it.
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
  // The nested routine did not run even up to its first pause, since its ticks would then be 1.
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(h.running());
  Step();
  Step();
  EXPECT_FALSE(afterPause);
  EXPECT_NE(scene().Find("n"), nullptr);
  EXPECT_EQ(scene().routines().waitingCount(), 0u);

  // A routine that destroys its own object goes on until the end of the frame, then stops.
  Host* self = MakeHost("self");
  int selfTicks = 0;
  // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in the
  // coroutine frame, while captures would be lost with the temporary lambda at the end of this
  // statement.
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
  // One tick at the start and one in the first step, after which the object goes at the end of the
  // frame. The second step finds nothing to resume.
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
    // The scene is fetched before the destroy because other is gone by the time the join returns.
    Scene& s = other.scene();
    s.Destroy(&other.gameObject());
    co_await h;
    joinedAt = s.frameCount();
  }(*other, ticks, joinedAt, destroyedAt));
  Step();
  EXPECT_EQ(ticks, 1);
  Step();
  EXPECT_EQ(joinedAt, destroyedAt + 1);  // the routine phase after the destroy
  Step();
  EXPECT_EQ(ticks, 1);
}

TEST(RoutineLifetimeTest, AClientDestroyedWithRoutinesWaitingFreesEveryFrame) {
  // These are declared outside the block because routine frames refer to them and the client that
  // holds those frames is destroyed first.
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
      // The handle comes by reference and is read only after a frame, when all three are assigned.
      // Read at once, it would still be empty and the join would not pause.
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
    // The routines started before the Stuck group hold eight tokens, counting the one nested in
    // MarkAfter, so a higher count shows that later ones are waiting too.
    EXPECT_GT(FrameToken::alive, 8);
  }
  EXPECT_EQ(FrameToken::alive, 0);
  // Tearing down the client destroys the joiners without resuming them, though the routine they
  // waited on is gone too.
  EXPECT_EQ(at, -1);
}

}  // namespace
