// Edge cases of the engine core: hooks that change the world while it runs,
// handles across destroys, pools and scene loads, the clock, determinism,
// settings and the log under stress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/engine/Engine.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Declared ahead because the action table takes a Probe& before the struct is defined.
struct Probe;
// What a probe does at a hook, keyed "id:Hook"; set up before the hook runs.
std::map<std::string, std::function<void(Probe&)>>* gActions = nullptr;
// Both pointers lead into the running fixture and are null outside it, so a probe used without the
// fixture neither records nor acts.
std::vector<std::string>* gTrace = nullptr;

// Counts its hooks and passes each one on to Hook, where a test can attach an action. Tests change
// the world from inside a hook this way without needing a component type of their own.
struct Probe : Component {
  std::string id = "p";
  int awakes = 0, enables = 0, disables = 0, starts = 0, updates = 0, fixedUpdates = 0, lateUpdates = 0;
  // Starts at -1 so that a probe which has never been updated does not match the current frame
  // number.
  int lastUpdateFrame = -1;

  // Records the hook first and acts afterwards, so hooks set off by the action stand after it in
  // the trace. The key is built from the current id: id "x" in Update gives "x:Update".
  void Hook(const char* h) {
    std::string key = id + ":" + h;
    if (gTrace) gTrace->push_back(key);
    if (!gActions) return;
    auto it = gActions->find(key);
    if (it == gActions->end()) return;
    auto action = it->second;  // a copy: the action may change the table
    action(*this);
  }
  void Awake() override {
    ++awakes;
    Hook("Awake");
  }
  void OnEnable() override {
    ++enables;
    Hook("OnEnable");
  }
  void Start() override {
    ++starts;
    Hook("Start");
  }
  void FixedUpdate() override {
    ++fixedUpdates;
    Hook("FixedUpdate");
  }
  void Update() override {
    ++updates;
    lastUpdateFrame = scene().frameCount();
    Hook("Update");
  }
  void LateUpdate() override {
    ++lateUpdates;
    Hook("LateUpdate");
  }
  void OnDisable() override {
    ++disables;
    Hook("OnDisable");
  }
  // Has no counter, because the probe is gone by the time a test could read one. Tests count the
  // trace line instead.
  void OnDestroy() override { Hook("OnDestroy"); }
  // Lets scene JSON set the id, so probes loaded from a scene have their own keys already at
  // Awake.
  static void Fields(FieldTable<Probe>& t) { t.field("id", &Probe::id); }
};

// Owns the trace and the action table that the probes reach through the two globals, along with a
// client made anew for each test.
class CoreEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before there is a client, so no hook can run without them.
    gTrace = &trace;
    gActions = &actions;
    ComponentRegistry::Global().Register<Probe>("EdgeProbe");
    content = std::make_shared<Content>();
    client = std::make_unique<Client>(ClientOptions{"edge", 3, "", "", content});
    scope = std::make_unique<CurrentClientScope>(*client);
  }
  void TearDown() override {
    // The globals are cleared only after the client is gone, because probes destroyed along with
    // it may still call Hook.
    scope.reset();
    client.reset();
    gTrace = nullptr;
    gActions = nullptr;
  }
  Scene& scene() { return client->scene(); }
  // The default of 0.02 s is exactly one fixed step, so a plain Step() runs each of the frame
  // hooks once.
  void Step(float dt = 0.02f) { client->Step(dt); }
  int Count(const std::string& line) const { return int(std::count(trace.begin(), trace.end(), line)); }

  // A probe on a new object, given its id before Awake.
  Probe& MakeProbe(const std::string& id, Transform* parent = nullptr) {
    // The object is switched off while the probe is added, which holds back Awake. Otherwise Awake
    // would run with the id "p" and miss its action. The last SetActive runs Awake and OnEnable at
    // once, provided the parent is active.
    GameObject* go = scene().CreateGameObject(id, parent);
    go->SetActive(false);
    auto& p = go->AddComponent<Probe>();
    p.id = id;
    go->SetActive(true);
    return p;
  }
  // An inactive object holding probes with these ids, in this order.
  GameObject* MakeHeld(const std::string& name, std::initializer_list<const char*> ids, Transform* parent = nullptr) {
    // Left inactive for the caller, who can set up actions before anything wakes. The order of the
    // ids is the order of the components, and some cases depend on it.
    GameObject* go = scene().CreateGameObject(name, parent);
    go->SetActive(false);
    for (const char* id : ids) go->AddComponent<Probe>().id = id;
    return go;
  }
  Probe* ProbeOf(GameObject* go, const std::string& id) {
    for (auto* p : go->GetComponents<Probe>())
      if (p->id == id) return p;
    return nullptr;
  }
  // Sorted, so comparisons do not depend on the scene's own order. Slots in the list can be empty
  // and are skipped.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& go : scene().objects())
      if (go) out.push_back(go->name());
    std::sort(out.begin(), out.end());
    return out;
  }

  // No object points at a freed one, and exactly the enabled behaviours of active objects are live.
  void ExpectSound() {
    // Needs a full pass of its own: parents and children may stand anywhere in the list, so the
    // set must be complete before the first lookup.
    std::set<const Transform*> alive;
    for (auto& go : scene().objects())
      if (go) alive.insert(&go->transform());
    // Counted by hand from the state of each component and compared with the scene's own number.
    // Transforms are left out because they are not behaviours.
    size_t live = 0;
    for (auto& go : scene().objects()) {
      if (!go) continue;
      if (const Transform* p = go->transform().parent()) {
        EXPECT_TRUE(alive.count(p)) << go->name() << ": freed parent";
      }
      // Only looks the pointer up and never follows it, so a stale child fails the check instead
      // of reading freed memory.
      for (Transform* ch : go->transform().children()) EXPECT_TRUE(alive.count(ch)) << go->name() << ": freed child";
      for (auto& c : go->components())
        if (!dynamic_cast<Transform*>(c.get()) && c->isActiveAndEnabled()) ++live;
    }
    EXPECT_EQ(scene().liveBehaviourCount(), live);
  }
  // After a frame: a probe ran this frame exactly when it is active and enabled.
  void ExpectHooksMatchState() {
    // Makes sense only right after a Step, since it compares against the number of the frame just
    // run.
    int frame = scene().frameCount();
    for (auto* p : scene().FindObjectsOfType<Probe>(true)) {
      SCOPED_TRACE(p->id);
      bool on = p->isActiveAndEnabled();
      // Checked in both directions: a probe that is on but was skipped fails, and so does one that
      // is off but ran.
      EXPECT_EQ(p->lastUpdateFrame == frame, on);
      // Enables and disables must alternate. On, off, on gives 2 - 1 = 1, and a doubled OnEnable
      // would give 2.
      EXPECT_EQ(p->enables - p->disables, on ? 1 : 0);
      // Zero is allowed, since an object that was never active has not woken.
      EXPECT_LE(p->awakes, 1);
    }
    ExpectSound();
  }

  std::vector<std::string> trace;
  std::map<std::string, std::function<void(Probe&)>> actions;
  std::shared_ptr<Content> content;
  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
};

// Runs the same script once for each hook. Wherever the request comes from, the object must finish
// its frame and get OnDisable and OnDestroy exactly once.
TEST_F(CoreEdgeTest, AnObjectThatDestroysItselfInAnyHookGoesAtTheEndOfThatFrame) {
  for (const char* hook : {"Awake", "OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate"}) {
    SCOPED_TRACE(hook);
    trace.clear();
    actions.clear();
    actions[std::string("x:") + hook] = [](Probe& p) {
      p.scene().Destroy(&p.gameObject());
      p.scene().Destroy(&p.gameObject());  // twice does nothing
    };
    // For Awake and OnEnable the action already runs in here. The reference stays usable because
    // the object is only removed at the end of the frame.
    Probe& p = MakeProbe("x");
    Ref<GameObject> r(&p.gameObject());
    Step();
    EXPECT_FALSE(r);
    EXPECT_EQ(Count("x:LateUpdate"), 1);  // alive for the rest of its frame
    EXPECT_EQ(Count("x:OnDisable"), 1);
    EXPECT_EQ(Count("x:OnDestroy"), 1);
    ExpectSound();
    // One more frame without the object, to show that the frame loop kept no entry for it.
    Step();
  }
}

// Whatever the hooks of a dying object do to the hierarchy, nothing is left
// pointing at freed objects and nothing freed stays in the frame loop.
TEST_F(CoreEdgeTest, HooksOfADyingObjectLeaveNothingDangling) {
  struct Case {
    const char* name;
    std::function<GameObject*()> setUp;  // returns what to destroy
    // When set, only the Probe is destroyed. The object then stays, which is why that case lists
    // "d" among the survivors.
    bool componentOnly;
    std::vector<std::string> survivors;
  };
  // Filled in anew by the loop before each setUp. The lambdas capture it by reference and so see
  // the current one.
  GameObject* bystander = nullptr;
  std::vector<Case> cases = {
      {"OnDestroy makes a child under the dying object",
       [&] {
         // The child appears after the teardown has begun, and it has to go with its parent
         // although it was not there at the start.
         actions["d:OnDestroy"] = [&](Probe& p) { MakeProbe("late", &p.transform()); };
         return &MakeProbe("d").gameObject();
       },
       false, {"Q"}},
      {"OnDisable makes a child under the dying object",
       [&] {
         actions["d:OnDisable"] = [&](Probe& p) { MakeProbe("late", &p.transform()); };
         return &MakeProbe("d").gameObject();
       },
       false, {"Q"}},
      {"a child's OnDisable moves it under a bystander",
       [&] {
         GameObject* d = &MakeProbe("d").gameObject();
         MakeProbe("c", &d->transform());
         // Moving away in the middle of the teardown does not save the child: Q must end up
         // without children and "c" must be gone.
         actions["c:OnDisable"] = [&](Probe& p) { p.transform().SetParent(&bystander->transform()); };
         return d;
       },
       false, {"Q"}},
      {"OnDestroy puts a bystander under the dying object",
       [&] {
         scene().CreateGameObject("Q2");
         // Q2 is not doomed at first, but joins the dying object and goes with it, so only Q
         // survives.
         actions["d:OnDestroy"] = [&](Probe& p) { scene().Find("Q2")->transform().SetParent(&p.transform()); };
         return &MakeProbe("d").gameObject();
       },
       false, {"Q"}},
      {"OnDisable enables a sibling added before it",
       [&] {
         // "s" stands before "d" in component order. When the hook of "d" switches it on, a
         // teardown going in that order has already passed it and could leave it in the frame
         // loop.
         GameObject* d = MakeHeld("d", {"s", "d"});
         ProbeOf(d, "s")->SetEnabled(false);
         d->SetActive(true);
         actions["d:OnDisable"] = [&](Probe& p) { ProbeOf(&p.gameObject(), "s")->SetEnabled(true); };
         return d;
       },
       false, {"Q"}},
      {"OnDisable adds a component",
       [&] {
         actions["d:OnDisable"] = [](Probe& p) { p.gameObject().AddComponent<Probe>().id = "added"; };
         return &MakeProbe("d").gameObject();
       },
       false, {"Q"}},
      {"a destroyed component's OnDisable enables it again",
       [&] {
         actions["d:OnDisable"] = [&](Probe& p) {
           // Taken out first, because the SetEnabled calls below can run OnDisable again and would
           // otherwise enter this action without end. Hook runs a copy, so erasing the entry does
           // not destroy the running action.
           actions.erase("d:OnDisable");
           p.SetEnabled(false);
           p.SetEnabled(true);
         };
         return &MakeProbe("d").gameObject();
       },
       true, {"Q", "d"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Actions of the previous case must not fire while the next one builds its objects.
    actions.clear();
    bystander = scene().CreateGameObject("Q");
    GameObject* doomed = c.setUp();
    if (c.componentOnly)
      scene().Destroy(doomed->GetComponent<Probe>());
    else
      scene().Destroy(doomed);
    Step();
    EXPECT_EQ(Names(), c.survivors);
    ExpectSound();
    EXPECT_EQ(bystander->transform().childCount(), 0);
    // Two more frames give anything wrongly kept in the loop a chance to run.
    Step();
    Step();
    // Cleared before the cleanup, or its own OnDisable and OnDestroy calls would make new objects
    // again.
    actions.clear();
    // Destroy only marks, so the list may be walked meanwhile. The objects leave it during the
    // Step below.
    for (auto& go : scene().objects())
      if (go) scene().Destroy(go.get());
    Step();
    // Stops the test at once if something is left, since the next case compares the names in the
    // whole scene.
    ASSERT_EQ(scene().objectCount(), 0u);
  }
}

// Each case switches objects or components from inside a hook that is itself part of a switch. No
// fixed order is demanded, only that flags, hook counts and the frame loop agree afterwards.
TEST_F(CoreEdgeTest, ActivationChangedFromInsideActivationHooksStaysConsistent) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  std::vector<Case> cases = {
      {"a child's OnEnable deactivates its parent",
       [&] {
         // C is switched on while P is still off, so C wakes only when P does. Switching P on
         // therefore runs the hooks of the whole branch in one go.
         GameObject* p = MakeHeld("P", {"p1"});
         GameObject* c = MakeHeld("C", {"c1", "c2"}, &p->transform());
         c->SetActive(true);
         actions["c1:OnEnable"] = [p](Probe&) { p->SetActive(false); };
         p->SetActive(true);
         EXPECT_FALSE(p->activeSelf());
       }},
      {"a child's OnDisable activates its parent again",
       [&] {
         GameObject* p = MakeHeld("P", {"p1"});
         GameObject* c = MakeHeld("C", {"c1", "c2"}, &p->transform());
         // A second child after C, so the branch still has a part to visit when the hook of c1
         // turns P back on.
         MakeHeld("D", {"d1"}, &p->transform())->SetActive(true);
         c->SetActive(true);
         p->SetActive(true);
         actions["c1:OnDisable"] = [&, p](Probe&) {
           // The action works once. Without this, a further OnDisable of c1 would switch P on
           // again.
           actions.erase("c1:OnDisable");
           p->SetActive(true);
         };
         p->SetActive(false);
         EXPECT_TRUE(p->activeSelf());
       }},
      {"a parent's OnEnable deactivates a child",
       [&] {
         GameObject* p = MakeHeld("P", {"p1"});
         GameObject* c = MakeHeld("C", {"c1"}, &p->transform());
         c->SetActive(true);
         actions["p1:OnEnable"] = [c](Probe&) { c->SetActive(false); };
         p->SetActive(true);
       }},
      {"Awake deactivates its own object",
       [&] {
         GameObject* o = MakeHeld("O", {"a", "b"});
         // "a" wakes first and turns the object off before "b" has had its turn.
         actions["a:Awake"] = [o](Probe&) { o->SetActive(false); };
         o->SetActive(true);
       }},
      {"OnEnable disables its component",
       [&] {
         actions["e:OnEnable"] = [](Probe& p) { p.SetEnabled(false); };
         MakeProbe("e");
       }},
      {"OnDisable enables its component again",
       [&] {
         Probe& p = MakeProbe("e");
         actions["e:OnDisable"] = [&](Probe& q) {
           actions.erase("e:OnDisable");
           q.SetEnabled(true);
         };
         p.SetEnabled(false);
       }},
      {"OnEnable moves its object under an inactive one",
       [&] {
         // Off is inactive, so the move makes M inactive through its parent although M's own flag
         // stays on. "m2" shares the object and has to follow.
         GameObject* off = MakeHeld("Off", {});
         actions["m:OnEnable"] = [off](Probe& p) { p.transform().SetParent(&off->transform()); };
         MakeHeld("M", {"m", "m2"})->SetActive(true);
       }},
      {"Awake adds a component and makes a child",
       [&] {
         actions["a:Awake"] = [this](Probe& p) {
           p.gameObject().AddComponent<Probe>().id = "added";
           MakeProbe("kid", &p.transform());
         };
         MakeProbe("a");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    c.run();
    // Checked before the frame as well, because the activation itself has to leave things sound
    // without help from a Step.
    ExpectSound();
    Step();
    ExpectHooksMatchState();
    actions.clear();
    // Only the roots are destroyed. The assertion below then shows that children go with their
    // parents.
    for (auto& go : scene().objects())
      if (go && !go->transform().parent()) scene().Destroy(go.get());
    Step();
    ASSERT_EQ(scene().objectCount(), 0u);
  }
}

TEST_F(CoreEdgeTest, RecyclingCancelsAPendingDestroyAndReuseStartsClean) {
  Probe& p = MakeProbe("r");
  GameObject* go = &p.gameObject();
  Step();
  Ref<GameObject> before(go);
  Ref<Probe> probeBefore(&p);
  int ticks = 0;
  // The counter is passed as a parameter, not captured. The lambda object dies at the end of this
  // statement, while parameters are kept in the coroutine's own frame. ticks itself has to outlive
  // the routine.
  RoutineHandle h = p.StartRoutine([](int& t) -> Routine {
    for (;;) {
      ++t;
      co_await NextFrame();
    }
  }(ticks));
  scene().Destroy(go);
  scene().Recycle(go);  // the pool took it back first
  // Checked before any Step: Recycle ends handles and routines and drops the pending destroy at
  // once.
  EXPECT_FALSE(before);
  EXPECT_FALSE(probeBefore);
  EXPECT_FALSE(h.running());
  EXPECT_FALSE(go->destroyPending());
  Step();
  EXPECT_EQ(Count("r:OnDestroy"), 0);
  // The one tick came from StartRoutine itself, which runs up to the first co_await. No frame
  // passed between that and Recycle.
  EXPECT_EQ(ticks, 1);

  // Switching the object on is what takes it back into use. The reference made next belongs to the
  // new life and must not be hit by the cancelled destroy.
  go->SetActive(true);
  Ref<GameObject> after(go);
  Step();
  EXPECT_TRUE(after);
  EXPECT_EQ(Count("r:Start"), 1);  // once per life, not per reuse
  EXPECT_EQ(Count("r:OnEnable"), 2);
  scene().Destroy(go);  // a real destroy later still works
  Step();
  EXPECT_FALSE(after);
  EXPECT_EQ(Count("r:OnDestroy"), 1);
}

TEST_F(CoreEdgeTest, SceneLoadsDropTheOldSceneAndKeepPersistentTimers) {
  content->AddScene("One", Json::parse(R"({"objects": [{"name": "a", "components": [{"type": "EdgeProbe", "id": "a"}]}]})"));
  content->AddScene("Two", Json::parse(R"({"objects": [{"name": "b", "components": [{"type": "EdgeProbe", "id": "b"}]}]})"));
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  GameObject* a = scene().Find("a");
  ASSERT_NE(a, nullptr);
  Ref<GameObject> ra(a);
  Ref<Probe> rpa(a->GetComponent<Probe>());
  Probe& keep = MakeProbe("keep");
  scene().DontDestroyOnLoad(&keep.gameObject());
  Ref<GameObject> rkeep(&keep.gameObject());
  // Due after 0.5 s. The five steps of 0.1 s below put the scene load in the second and the
  // removal in the fifth.
  scene().Destroy(&keep.gameObject(), 0.5f);
  Step(0.1f);
  // LoadScene only asks for the load, which the next Step carries out, unlike LoadSceneNow.
  ASSERT_TRUE(scene().LoadScene("Two"));
  Step(0.1f);
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rpa);
  EXPECT_EQ(Count("a:OnDestroy"), 1);
  EXPECT_TRUE(rkeep) << "a persistent object's delayed destroy waits for its time";
  Step(0.1f);
  Step(0.1f);
  EXPECT_TRUE(rkeep);
  Step(0.1f);
  EXPECT_FALSE(rkeep);
  ExpectSound();
}

// Replaces the scene while the frame loop is in the middle of its updates. Persistent probes
// behind the loader must still get their turn, exactly once.
TEST_F(CoreEdgeTest, LoadSceneNowInsideUpdateStillUpdatesTheSurvivors) {
  content->AddScene("One", Json::parse(R"({"objects": [{"name": "x", "components": [{"type": "EdgeProbe", "id": "x"}]}]})"));
  content->AddScene("Two", Json::parse(R"({"objects": [{"name": "b", "components": [{"type": "EdgeProbe", "id": "b"}]}]})"));
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  Probe& loader = MakeProbe("loader");
  // Made after the loader, so its Update is still to come when the load happens.
  Probe& later = MakeProbe("later");
  scene().DontDestroyOnLoad(&loader.gameObject());
  scene().DontDestroyOnLoad(&later.gameObject());
  Step();
  actions["loader:Update"] = [&](Probe& p) {
    // Erased so that the load happens in one frame only.
    actions.erase("loader:Update");
    p.scene().LoadSceneNow("Two");
  };
  Step();
  // Two frames, two updates: the load neither skipped this probe nor ran it twice.
  EXPECT_EQ(later.updates, 2);
  EXPECT_EQ(later.lateUpdates, 2);
  EXPECT_EQ(loader.lateUpdates, 2);
  ExpectSound();
  Step();
  EXPECT_EQ(Count("b:Start"), 1);
  EXPECT_EQ(later.updates, 3);

  // An object made and dropped by a load before its first frame never starts.
  MakeProbe("unborn");
  // MakeProbe has already run Awake, but Start waits for a frame. The load removes the object
  // before one comes.
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  Step();
  EXPECT_EQ(Count("unborn:Awake"), 1);
  EXPECT_EQ(Count("unborn:Start"), 0);
  EXPECT_EQ(Count("unborn:OnDestroy"), 1);
}

TEST_F(CoreEdgeTest, AComponentDestroyedAloneLeavesItsObject) {
  GameObject* go = MakeHeld("O", {"a", "b"});
  go->SetActive(true);
  Probe* a = ProbeOf(go, "a");
  Ref<Probe> ra(a);
  Step();
  // Asked for twice on purpose: a component must get a single OnDestroy however often it is
  // requested.
  scene().Destroy(a);
  scene().Destroy(a);
  scene().Destroy(&go->transform());  // refused: a transform goes with its object
  EXPECT_TRUE(client->log().Contains("A Transform cannot be destroyed"));
  Step();
  EXPECT_FALSE(ra);
  EXPECT_EQ(Count("a:OnDestroy"), 1);
  EXPECT_EQ(ProbeOf(go, "a"), nullptr);
  ASSERT_NE(ProbeOf(go, "b"), nullptr);
  // Noted first, so the check measures the next frame alone: the neighbour goes on with exactly
  // one update per frame.
  int updates = ProbeOf(go, "b")->updates;
  Step();
  EXPECT_EQ(ProbeOf(go, "b")->updates, updates + 1);
  ExpectSound();
}

TEST_F(CoreEdgeTest, ObjectsMadeInAFixedStepWaitForTheNextFrame) {
  MakeProbe("s");
  // Spends a frame of zero length so that "s" has started, without adding time to the fixed clock.
  Step(0.0f);
  bool made = false;
  actions["s:FixedUpdate"] = [&](Probe&) {
    if (made) return;
    made = true;
    MakeProbe("n");
  };
  trace.clear();
  // 0.07 / 0.02 = 3.5, so three steps run and 0.01 s is left over. "n" is made in the first of
  // them and must sit out the other two and the rest of the frame.
  Step(0.07f);  // three fixed steps
  EXPECT_EQ(Count("s:FixedUpdate"), 3);
  EXPECT_EQ(Count("n:Awake"), 1);
  EXPECT_EQ(Count("n:Start"), 0);
  EXPECT_EQ(Count("n:FixedUpdate"), 0);
  EXPECT_EQ(Count("n:Update"), 0);
  trace.clear();
  // The 0.01 s left over plus 0.02 s holds one whole step, so exactly one FixedUpdate is expected
  // in the list below.
  Step(0.02f);
  std::vector<std::string> mine;
  for (auto& t : trace)
    if (t.rfind("n:", 0) == 0) mine.push_back(t);
  EXPECT_EQ(mine, (std::vector<std::string>{"n:Start", "n:FixedUpdate", "n:Update", "n:LateUpdate"}));
}

TEST_F(CoreEdgeTest, FixedStepsKeepPaceWithTheClockForAnyFrameLength) {
  struct Case {
    float dt;
    int frames;
    int steps;
  };
  // The expected steps are frames * dt / 0.02. For 0.007 s, 1000 frames make 7 s and thus 350
  // steps. Most of these lengths do not divide evenly, so a rounding error that piles up would
  // cost or add a step.
  for (Case c : {Case{1 / 60.0f, 600, 500}, Case{1 / 30.0f, 300, 500}, Case{0.03f, 300, 450}, Case{0.007f, 1000, 350},
                 Case{1 / 144.0f, 720, 250}, Case{0.05f, 200, 500}}) {
    SCOPED_TRACE(c.dt);
    // A client of its own for each case, so that the fixed clock starts from zero with nothing
    // left over.
    Client fresh(ClientOptions{"clock", 1, "", "", content});
    CurrentClientScope s(fresh);
    auto& p = fresh.scene().CreateGameObject("p")->AddComponent<Probe>();
    p.id = "clock";
    fresh.Step(0.0f);
    for (int i = 0; i < c.frames; ++i) fresh.Step(c.dt);
    EXPECT_EQ(p.fixedUpdates, c.steps);
    EXPECT_NEAR(fresh.scene().fixedTime(), c.steps * 0.02, 1e-4);
  }
}

TEST_F(CoreEdgeTest, LongFramesAreCappedAndAFrozenClockHoldsTimers) {
  Probe& p = MakeProbe("t");
  Step(0.0f);
  int fixed = p.fixedUpdates;
  // Only the scaled time is capped, while the unscaled value keeps the full 10 s. A third of a
  // second holds 16.67 steps, hence 16 whole ones.
  Step(10.0f);
  EXPECT_FLOAT_EQ(scene().deltaTime(), scene().maximumDeltaTime);
  EXPECT_FLOAT_EQ(scene().unscaledDeltaTime(), 10.0f);
  EXPECT_EQ(p.fixedUpdates - fixed, 16);  // a third of a second of 0.02 s steps

  // With a scale of 0 frames still pass but game time does not. NextFrame counts frames and must
  // go on, while Wait and the delayed destroy count game time and must hold.
  scene().SetTimeScale(0);
  float t0 = scene().time();
  int nextFrame = 0, waited = 0;
  p.StartRoutine([](int& n) -> Routine {
    co_await NextFrame();
    ++n;
  }(nextFrame));
  p.StartRoutine([](int& n) -> Routine {
    co_await Wait(0.1f);
    ++n;
  }(waited));
  Ref<GameObject> doomed(scene().CreateGameObject("doomed"));
  scene().Destroy(doomed.get(), 0.1f);
  fixed = p.fixedUpdates;
  int updates = p.updates;
  // A full second of real time, ten times the 0.1 s both timers wait for.
  for (int i = 0; i < 10; ++i) Step(0.1f);
  EXPECT_EQ(scene().time(), t0);
  EXPECT_EQ(p.updates, updates + 10);
  EXPECT_EQ(p.fixedUpdates, fixed);
  EXPECT_EQ(nextFrame, 1);
  EXPECT_EQ(waited, 0);
  EXPECT_TRUE(doomed);

  scene().SetTimeScale(1);
  // The first 0.1 s of running time is enough for both, so none of the frozen second was counted.
  Step(0.1f);
  EXPECT_EQ(waited, 1);
  EXPECT_FALSE(doomed);

  float t1 = scene().time();
  // A frame length that is not a number or is negative must not move the clock. A NaN added to the
  // time would stay in it for good.
  Step(std::numeric_limits<float>::quiet_NaN());
  Step(-1.0f);
  EXPECT_EQ(scene().time(), t1);
}

// A version must only rise, so that a reader who remembers the old number can tell that the
// transform has moved.
TEST_F(CoreEdgeTest, TransformVersionNeverRepeatsAcrossAReparent) {
  auto* a = scene().CreateGameObject("A");
  auto* b = scene().CreateGameObject("B");
  auto* c = scene().CreateGameObject("C", &a->transform());
  auto* d = scene().CreateGameObject("D", &c->transform());
  // A is changed five times and B four times. If a version were merely the sum of the counters up
  // the chain, moving C from A to B could lower it or hit an old value again.
  for (int i = 0; i < 5; ++i) a->transform().SetLocalPosition({float(i), 0, 0});
  for (int i = 0; i < 4; ++i) b->transform().SetLocalPosition({0, float(i), 0});
  uint64_t vc = c->transform().version(), vd = d->transform().version();
  c->transform().SetParent(&b->transform());  // a shorter history above it now
  EXPECT_GT(c->transform().version(), vc);
  // D was not touched itself, but its place in the world depends on C, so its version must rise as
  // well.
  EXPECT_GT(d->transform().version(), vd);
  vc = c->transform().version();
  // At the root no ancestor adds anything, the hardest case for a number that must not fall.
  c->transform().SetParent(nullptr);
  EXPECT_GT(c->transform().version(), vc);
}

// ---- determinism ------------------------------------------------------------

struct Wanderer : Component {
  void Start() override { StartRoutine(Life()); }
  // Waits, makes a spark, gives it a random end and waits again. Each random number comes from the
  // client's own generator, so the seed and the frame lengths fix the whole course.
  Routine Life() {
    for (;;) {
      co_await Wait(client().rng().Range(0.05f, 0.3f));
      GameObject* s = scene().Instantiate("EdgeSpark", transform().position(), Euler(0, client().rng().Range(0.0f, 360.0f), 0));
      if (s) scene().Destroy(s, client().rng().Range(0.0f, 0.5f));
      co_await Frames(client().rng().Range(0, 3));
    }
  }
  // Draws in each fixed step. One step too many or too few shifts the random numbers for
  // everything that comes after.
  void FixedUpdate() override {
    Rng& r = client().rng();
    transform().Translate(Vec3(r.Range(-1.0f, 1.0f), 0, r.Range(-1.0f, 1.0f)) * scene().deltaTime());
    transform().Rotate(Vec3(0, r.Range(-30.0f, 30.0f) * scene().deltaTime(), 0));
  }
};

struct Spark : Component {
  void Update() override {
    transform().Translate(transform().forward() * scene().deltaTime());
    // One draw per live spark and frame ties the generator's state to how many sparks exist, so a
    // small difference between two runs soon spreads.
    if (client().rng().Value() < 0.02f) gameObject().SetActive(false);
  }
};

// Boils a client's state down to one number. Each byte is mixed in by xor and then multiplied, so
// the order of the objects counts as well as their values.
uint64_t StateHash(Client& c) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  Scene& s = c.scene();
  int frame = s.frameCount();
  double time = s.timeAsDouble();
  mix(&frame, sizeof frame);
  mix(&time, sizeof time);
  for (auto& go : s.objects()) {
    if (!go) continue;
    mix(go->name().data(), go->name().size());
    bool active = go->activeSelf();
    mix(&active, sizeof active);
    Vec3 p = go->transform().position();
    Quat q = go->transform().rotation();
    // Takes the raw bytes of the floats, so results that are merely close do not pass as equal.
    // Even 0.0 and -0.0 would differ.
    mix(&p, sizeof p);
    mix(&q, sizeof q);
  }
  // Draws from a copy, since taking a number from the client's own generator would change the run
  // being measured. The value shows a difference in draws even before any object moves
  // differently.
  Rng copy = c.rng();
  uint64_t next = copy.NextU64();
  mix(&next, sizeof next);
  return h;
}

TEST(DeterminismTest, IdenticalClientsSteppedAlikeStayBitIdentical) {
  ComponentRegistry::Global().Register<Wanderer>("EdgeWanderer");
  ComponentRegistry::Global().Register<Spark>("EdgeSpark");
  auto content = std::make_shared<Content>();
  content->AddTemplate("EdgeSpark", Json::parse(R"({"name": "Spark", "components": [{"type": "EdgeSpark"}]})"));
  content->AddScene("Field", Json::parse(R"({"objects": [
    {"name": "w1", "components": [{"type": "EdgeWanderer"}]},
    {"name": "w2", "position": [5, 0, 0], "components": [{"type": "EdgeWanderer"}]},
    {"name": "w3", "position": [0, 0, 5], "components": [{"type": "EdgeWanderer"}]}]})"));
  // Steps one client per seed side by side in one runtime and returns a hash for each client and
  // frame, so a mismatch also shows the frame where two runs part.
  auto run = [&](std::vector<uint64_t> seeds) {
    Runtime rt(content);
    for (uint64_t seed : seeds) {
      Client& c = rt.AddClient(ClientOptions{"d" + std::to_string(seed), seed, "", "", nullptr});
      // Makes the new client the current one while its scene loads, and gives that up again before
      // the next client is added.
      CurrentClientScope s(c);
      EXPECT_TRUE(c.scene().LoadSceneNow("Field"));
    }
    std::vector<std::vector<uint64_t>> hashes(seeds.size());
    for (int f = 0; f < 600; ++f) {
      // Each seventh frame is longer, starting with the first, so the match has to hold for uneven
      // frame lengths too.
      rt.Step(f % 7 == 0 ? 0.05f : 1 / 60.0f);
      for (size_t i = 0; i < seeds.size(); ++i) hashes[i].push_back(StateHash(rt.client(i)));
    }
    // The scene itself holds three wanderers. More than three objects means that sparks are about
    // and the comparison covers made and destroyed objects.
    EXPECT_GT(rt.client(0).scene().objectCount(), 3u);
    return hashes;
  };
  // Seed 11 runs twice here and once alone below, so the comparison also shows that neighbours in
  // the same runtime have no influence.
  auto first = run({11, 11, 12});
  auto second = run({11});
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_NE(first[0].back(), first[2].back());  // the seed matters, so the hash sees the play
}

// ---- settings -----------------------------------------------------------------

class SettingsEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs that happen at the same time out of each
    // other's folder.
    dir = fs::temp_directory_path() / ("citygame-settings-edge-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "prefs.json").string();
    LogSink::SetEcho(false);
  }
  void TearDown() override {
    LogSink::SetEcho(true);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string path;
};

TEST_F(SettingsEdgeTest, AFailedWriteKeepsTheOldFileAndTheChangesForLater) {
  {
    // In a block of its own, so that this object is gone before the next one opens the same path.
    Settings s(path);
    s.SetInt("Lead", 1);
    ASSERT_TRUE(s.Save());
  }
  Settings s(path);
  s.SetInt("Lead", 2);
  // The temporary file's name is taken by a folder, so the new text cannot be written.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  // The folder has something inside, so a plain remove cannot clear it out of the way either.
  fs::create_directories(fs::path(tmp) / "in-the-way");
  // The process log is shared with other tests, so only the growth of the count says anything.
  size_t errors = ProcessLog().CountContaining("Settings could not");
  EXPECT_FALSE(s.Save());
  EXPECT_GT(ProcessLog().CountContaining("Settings could not"), errors);
  // Still dirty, so the changed value is kept and the Save after the obstacle is gone writes it.
  EXPECT_TRUE(s.dirty());
  // A new object reads the file itself and still finds the 1 of the first save, while s already
  // holds 2.
  EXPECT_EQ(Settings(path).GetInt("Lead"), 1);
  fs::remove_all(tmp);
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(Settings(path).GetInt("Lead"), 2);

  // A folder that cannot exist (its parent is a file).
  Settings nowhere((dir / "prefs.json" / "inner.json").string());
  nowhere.SetInt("Lead", 3);
  EXPECT_FALSE(nowhere.Save());
  EXPECT_EQ(Settings(path).GetInt("Lead"), 2);
  // Lists the folder to show that neither the failed nor the successful saves left a temporary
  // file.
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"prefs.json"}));
}

TEST_F(SettingsEdgeTest, TextsThatAreNotUtf8AreSavedWithoutThrowing) {
  Settings s(path);
  // The bytes ff and fe do not occur in UTF-8. The length of 5 is given explicitly: three letters
  // and two bytes.
  s.SetString("NickName", std::string("Bad\xff\xfe", 5));
  // c3 opens a two-byte character whose second byte is absent, and here it stands in a key rather
  // than in a value.
  s.SetString(std::string("key\xc3", 4), "v");
  s.SetInt("Lead", 3);
  bool saved = false;
  EXPECT_NO_THROW(saved = s.Save());
  EXPECT_TRUE(saved);
  Settings again(path);
  EXPECT_EQ(again.GetInt("Lead"), 3);
  EXPECT_TRUE(again.HasKey("NickName"));
  // Only the readable beginning is checked. What becomes of the two bad bytes is left open.
  EXPECT_EQ(again.GetString("NickName").rfind("Bad", 0), 0u);
}

// ---- log and events -----------------------------------------------------------

TEST(LogEdgeTest, WritersOnOtherThreadsWhileTheMainThreadSubscribesAndUnsubscribes) {
  LogSink::SetEcho(false);
  {
    Client c(ClientOptions{"log", 1, "", "", nullptr});
    constexpr int kThreads = 4, kEach = 2000;
    size_t steady = 0, mainLines = 0;
    // steady is a plain number, so handlers must run on the main thread only. Lines from the
    // writers have to wait for a Step to be delivered.
    auto keep = c.log().OnMessage([&](const std::string&, const std::string&, LogLevel) { ++steady; });
    // Holds the writers back until all of them exist, so that they write at the same time and
    // during the loop below.
    std::atomic<bool> startNow{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&c, &startNow, t] {
        while (!startNow) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) c.log().Warning("t" + std::to_string(t) + " " + std::to_string(i));
      });
    startNow = true;
    std::vector<Subscription> churn;
    for (int f = 0; f < 300; ++f) {
      // The handler refers to the list it is stored in and may reset the oldest entry, which can
      // be its own subscription.
      churn.push_back(c.log().OnMessage([&churn, f](const std::string&, const std::string&, LogLevel) {
        if (f % 3 == 0 && !churn.empty()) churn.front().Reset();  // unsubscribing during delivery
      }));
      // Odd frames drop the oldest subscription. 300 are added and 150 removed, so the list keeps
      // growing while it is churned.
      if (f % 2) churn.erase(churn.begin());
      {
        // LogMessage names no client and writes to the current one, so the scope decides that the
        // line lands in this log.
        CurrentClientScope s(c);
        LogMessage("main {0}", f);
        ++mainLines;
      }
      c.Step(0.02f);
    }
    // Joined before the last Step, so that each line is already waiting when it is delivered.
    for (auto& w : writers) w.join();
    c.Step(0.02f);
    // 4 * 2000 lines from the writers plus 300 from the main thread make 8300, each delivered
    // exactly once in spite of the churn.
    EXPECT_EQ(steady, size_t(kThreads * kEach) + mainLines);
    EXPECT_EQ(c.log().CountContaining("t3 "), size_t(kEach));
  }
  LogSink::SetEcho(true);
}

TEST(LogEdgeTest, EntriesWaitingForAFrameAreBounded) {
  LogSink::SetEcho(false);
  {
    // Nothing delivers for a log without a frame, like the process log's background writers.
    Log log("bounded");
    log.SetHistoryLimit(100);
    // Writes from another thread so that the lines wait. The immediate join means that nothing
    // runs at the same time.
    std::thread([&] {
      for (int i = 0; i < 10000; ++i) log.Message("m" + std::to_string(i));
    }).join();
    std::vector<std::string> got;
    auto sub = log.OnMessage([&](const std::string& m, const std::string&, LogLevel) { got.push_back(m); });
    log.DeliverPending();
    // Of 10000 lines at most 100 may still be waiting, and the last one must be among them: the
    // oldest are dropped, not the newest.
    EXPECT_LE(got.size(), 100u);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "m9999");
  }
  LogSink::SetEcho(true);
}

TEST(EventEdgeTest, HandlersMayChangeTheEventWhileItRuns) {
  auto owner = std::make_unique<Event<int>>();
  std::vector<std::string> seen;
  // Declared before the handlers, because these capture them by reference and change them while
  // the event runs.
  Subscription a, b, late, kill;
  a = owner->Subscribe([&](int) {
    seen.push_back("a");
    b.Reset();  // a later handler leaves before its turn
    if (!late) late = owner->Subscribe([&](int) { seen.push_back("late"); });  // joins from the next call
  });
  b = owner->Subscribe([&](int) { seen.push_back("b"); });
  // "a" removes "b" before its turn and adds "late", which must wait. So the first call yields
  // only "a" and the second one "a" and "late".
  owner->Invoke(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  owner->Invoke(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a", "late"}));
  kill = owner->Subscribe([&](int) { owner.reset(); });  // the owner goes during its own event
  // The last handler destroys the event inside its own Invoke, which must not touch the freed
  // event when it returns.
  owner->Invoke(3);
  EXPECT_FALSE(owner);
  a.Reset();  // subscriptions outliving their event do nothing
  late.Reset();
}

// Turns angles into a rotation, back into angles and into a rotation again. At a pitch of 90 or
// -90 degrees many sets of angles describe the same rotation, so the rotations are compared and
// not the angles.
TEST(MathEdgeTest, EulerAnglesRoundTripIncludingStraightUpAndDown) {
  for (Vec3 e : {Vec3(90, 30, 0), Vec3(-90, 30, 0), Vec3(90, 0, 45), Vec3(270, 10, 20), Vec3(89.9f, 10, 20),
                 Vec3(45, 270, 180), Vec3(0, 0, 0)}) {
    Quat q = Euler(e);
    Quat back = Euler(EulerAngles(q));
    // q and -q are the same rotation, so the dot product may be 1 or -1, and its absolute value is
    // what counts.
    EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << " " << e.y << " " << e.z;
  }
}

}  // namespace
