/*
 * Drives an engine scene frame by frame and checks what its components and objects did. Components
 * append each hook they receive to a trace through a namespace-level pointer; the fixture owns the
 * vector behind it, so SetUp must set the pointer before objects are made. A test builds objects
 * under a CurrentClientScope, advances the client with Step, then compares the trace, Refs and
 * counts. The first fixture checks single rules with expected traces. The one in scene_edges runs
 * a table of actions from inside hooks, then checks invariants over the whole scene.
 */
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

// The engine calls the hooks, so a component reaches the running test's vector only through this
// pointer. While it is null, Note records nothing.
std::vector<std::string>* gTrace = nullptr;

// Writes tag:hook lines, so one trace shows how the hooks of several components interleave. Start
// also prints value, which shows whether a field written after AddComponent was in place by then.
struct Hooks : Component {
  std::string tag = "h";
  int value = 0;
  void Note(const std::string& s) {
    if (gTrace) gTrace->push_back(tag + ":" + s);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start(" + std::to_string(value) + ")"); }
  void Update() override { Note("Update"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  // These strings are the JSON keys that templates and scenes may set on the component. A key not
  // listed here, such as colour in the Bad template below, is reported as an unknown field.
  static void Fields(FieldTable<Hooks>& t) { t.field("tag", &Hooks::tag).field("value", &Hooks::value); }
};

// Covers the kinds of field a template has to convert: a reference to an object, a reference to a
// component, a list, a vector and a colour.
struct Linker : Component {
  Ref<GameObject> target;
  Ref<Hooks> hooks;
  std::vector<int> numbers;
  Vec3 offset{0.0f};
  Color tint = Color::White();
  static void Fields(FieldTable<Linker>& t) {
    t.field("target", &Linker::target).field("hooks", &Linker::hooks).field("numbers", &Linker::numbers)
        .field("offset", &Linker::offset).field("tint", &Linker::tint);
  }
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace = &trace;
    // Templates and scenes name component types by these strings, so registration precedes any
    // parsing. The registry is global while SetUp runs for each test, so registering a name again
    // has to be harmless.
    ComponentRegistry::Global().Register<Hooks>("Hooks");
    ComponentRegistry::Global().Register<Linker>("Linker");
    content = std::make_shared<Content>();
    client = std::make_unique<Client>(ClientOptions{"c1", 7, "", "", content});
  }
  // The client is a member and dies after this. With the pointer cleared first, hooks fired by its
  // destruction are not recorded.
  void TearDown() override { gTrace = nullptr; }
  // The default of 0.02 s equals one fixed step, so a default frame is expected to run FixedUpdate
  // once.
  void Step(float dt = 0.02f) { client->Step(dt); }
  Scene& scene() { return client->scene(); }

  std::vector<std::string> trace;
  std::shared_ptr<Content> content;
  // Declared last and so destroyed first, while the content it was given and the trace still
  // exist.
  std::unique_ptr<Client> client;
};

TEST_F(SceneTest, HookOrderAcrossFrames) {
  GameObject* go = nullptr;
  {
    // The scope covers the direct scene calls only. Step runs after it has closed, so stepping
    // must not rely on the caller's scope.
    CurrentClientScope s(*client);
    go = scene().CreateGameObject("A");
    auto& h = go->AddComponent<Hooks>();
    h.value = 5;  // written after Awake and OnEnable, before Start
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Awake", "h:OnEnable"}));
  trace.clear();
  Step(0.02f);
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Start(5)", "h:FixedUpdate", "h:Update", "h:LateUpdate"}));
  trace.clear();
  {
    CurrentClientScope s(*client);
    go->SetActive(false);
    EXPECT_EQ(trace, (std::vector<std::string>{"h:OnDisable"}));
    go->SetActive(true);
    scene().Destroy(go);
  }
  // Drops the OnEnable caused by the second SetActive(true). The next frame's list has no Start
  // either, since that ran once already and switching the object off and on does not repeat it.
  trace.clear();
  Step(0.02f);
  // Still alive for the rest of the frame, gone at its end.
  EXPECT_EQ(trace, (std::vector<std::string>{"h:FixedUpdate", "h:Update", "h:LateUpdate", "h:OnDisable", "h:OnDestroy"}));
  EXPECT_EQ(scene().objectCount(), 0u);
}

TEST_F(SceneTest, FixedStepsFollowTheSceneClock) {
  CurrentClientScope s(*client);
  auto* go = scene().CreateGameObject("A");
  go->AddComponent<Hooks>();
  // A frame of zero length runs the pending Start without moving the clock, so the sums below
  // begin at zero.
  Step(0.0f);  // Start
  trace.clear();
  Step(0.05f);  // two fixed steps, 0.01 s carried
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 2);
  trace.clear();
  Step(0.01f);  // the carried 0.01 s completes a third
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 1);
  trace.clear();
  // The last step used up the carry, so only 0.005 s is waiting, less than the 0.02 s a step
  // needs.
  Step(0.005f);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 0);
  // 0 + 0.05 + 0.01 + 0.005 = 0.065. The zero-length frame adds no time but does count as a frame,
  // which makes four.
  EXPECT_NEAR(scene().time(), 0.065f, 1e-6);
  EXPECT_EQ(scene().frameCount(), 4);
}

TEST_F(SceneTest, ObjectsCreatedInUpdateStartNextFrame) {
  // Not registered, because AddComponent takes the type itself; the registry name matters only to
  // JSON.
  struct Spawner : Component {
    // Limits the spawner to one child, so the second frame's trace holds just that child's hooks.
    bool done = false;
    void Update() override {
      if (done) return;
      done = true;
      auto* go = scene().CreateGameObject("child");
      go->AddComponent<Hooks>().tag = "c";
    }
  };
  CurrentClientScope s(*client);
  scene().CreateGameObject("spawner")->AddComponent<Spawner>();
  Step();
  // Awake ran inside AddComponent, before the spawner wrote the tag.
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Awake", "h:OnEnable"}));
  trace.clear();
  Step();
  // The trace was cleared and the child is the only object that records, so the first entry is its
  // first hook in this frame. By now the tag reads c, and value still has its default of 0.
  EXPECT_EQ(trace.front(), "c:Start(0)");
}

TEST_F(SceneTest, DisabledBeforeStartStartsWhenEnabled) {
  CurrentClientScope s(*client);
  auto* go = scene().CreateGameObject("A");
  auto& h = go->AddComponent<Hooks>();
  // Awake and OnEnable already ran in AddComponent; only Start is still due. Disabling now must
  // postpone it, not cancel it, as the two counts below check.
  h.SetEnabled(false);
  Step();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:Start(0)"), 0);
  h.SetEnabled(true);
  Step();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:Start(0)"), 1);
  EXPECT_TRUE(h.started());
}

TEST_F(SceneTest, InactiveParentHoldsBackChildren) {
  CurrentClientScope s(*client);
  auto* parent = scene().CreateGameObject("P");
  parent->SetActive(false);
  auto* child = scene().CreateGameObject("C", &parent->transform());
  child->AddComponent<Hooks>();
  // An inactive parent holds back Awake too, not just OnEnable, although the child itself was not
  // switched off.
  EXPECT_TRUE(trace.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  parent->SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Awake", "h:OnEnable"}));
  EXPECT_EQ(scene().Find("C"), child);
  parent->SetActive(false);
  // Searches skip objects that are inactive through a parent. FindObjectOfType finds them only
  // when passed true.
  EXPECT_EQ(scene().Find("C"), nullptr);
  EXPECT_EQ(scene().FindObjectOfType<Hooks>(), nullptr);
  EXPECT_NE(scene().FindObjectOfType<Hooks>(true), nullptr);
}

TEST_F(SceneTest, RefsGoStaleOnDestroyAndOnRecycle) {
  CurrentClientScope s(*client);
  auto* a = scene().CreateGameObject("A");
  Ref<GameObject> ra(a);
  Ref<Hooks> rh(&a->AddComponent<Hooks>());
  scene().Destroy(a);
  scene().Destroy(a);  // twice does nothing
  EXPECT_TRUE(ra);  // until the end of the frame
  Step();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rh);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:OnDestroy"), 1);

  auto* b = scene().CreateGameObject("B");
  Ref<GameObject> rb(b);
  // After this the old Ref is stale while the raw pointer b can still be used. A Ref therefore
  // follows one use of an object and not its address; rb2, taken after the recycle, stays valid
  // through the reuse.
  scene().Recycle(b);
  EXPECT_FALSE(rb);
  EXPECT_FALSE(b->activeSelf());
  Ref<GameObject> rb2(b);
  b->SetActive(true);
  EXPECT_TRUE(rb2);
}

TEST_F(SceneTest, DelayedDestroyWaitsOnTheSceneClock) {
  CurrentClientScope s(*client);
  auto* a = scene().CreateGameObject("A");
  Ref<GameObject> r(a);
  // Four frames of 0.02 s bring the clock to 0.08, short of the delay; the fifth reaches 0.1 and
  // the object goes at the end of that frame.
  scene().Destroy(a, 0.1f);
  for (int i = 0; i < 4; ++i) Step(0.02f);
  EXPECT_TRUE(r);
  Step(0.02f);
  EXPECT_FALSE(r);
}

TEST_F(SceneTest, DestroyingAParentTakesItsChildren) {
  CurrentClientScope s(*client);
  auto* p = scene().CreateGameObject("P");
  auto* c = scene().CreateGameObject("C", &p->transform());
  c->AddComponent<Hooks>().tag = "child";
  Ref<GameObject> rc(c);
  // Only the parent is named. The child must go with it and get its own OnDestroy exactly once.
  scene().Destroy(p);
  Step();
  EXPECT_FALSE(rc);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "child:OnDestroy"), 1);
}

TEST_F(SceneTest, TransformsKeepWorldPoseWhenReparented) {
  CurrentClientScope s(*client);
  auto* p = scene().CreateGameObject("P");
  p->transform().SetPosition({10, 0, 0});
  p->transform().SetRotation(Euler(0, 90, 0));
  auto* c = scene().CreateGameObject("C");
  c->transform().SetPosition({10, 0, 5});
  // Reparenting keeps the world position (10, 0, 5), which leaves the child 5 along world z from
  // the parent, whatever the parent's rotation. Moving the parent to the origin must then put the
  // child at (0, 0, 5).
  c->transform().SetParent(&p->transform());
  EXPECT_NEAR(c->transform().position().z, 5.0f, 1e-4);
  EXPECT_NEAR(c->transform().position().x, 10.0f, 1e-4);
  p->transform().SetPosition({0, 0, 0});
  EXPECT_NEAR(Distance(c->transform().position(), Vec3(0, 0, 5)), 0.0f, 1e-4);
  EXPECT_FALSE(p->transform().SetParent(&c->transform()));  // would be a cycle
  EXPECT_EQ(p->transform().Find("C"), &c->transform());
  // Converting angles to a rotation and back has to return the same triple, within rounding.
  Vec3 e = EulerAngles(Euler(30, 120, 45));
  EXPECT_NEAR(e.x, 30, 1e-3);
  EXPECT_NEAR(e.y, 120, 1e-3);
  EXPECT_NEAR(e.z, 45, 1e-3);
}

TEST_F(SceneTest, TemplatesFillFieldsAndResolveIds) {
  // The Linker names the id arm before the child that defines it, so references can be resolved
  // only once the whole tree exists. The same id fills both target and hooks: the field's type
  // decides whether the object or its component is stored.
  content->AddTemplate("Thing", Json::parse(R"({
    "name": "Thing", "tag": "Player", "layer": "Player",
    "components": [
      {"type": "Hooks", "tag": "root", "value": 3},
      {"type": "Linker", "target": "arm", "hooks": "arm", "numbers": [1, 2], "offset": [1, 2, 3], "tint": "FF0000"}
    ],
    "children": [
      {"id": "arm", "name": "Arm", "position": [0, 1, 0], "components": [{"type": "Hooks", "tag": "arm"}]}
    ]
  })"),
                       "templates/Thing.json");
  CurrentClientScope s(*client);
  // The expected trace below starts with root:Awake, not h:Awake, so template fields are filled
  // before Awake. With AddComponent, Awake sees the defaults instead.
  GameObject* go = scene().Instantiate("Thing", Vec3(5, 0, 0), QuatIdentity());
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->tag(), "Player");
  EXPECT_EQ(go->layer(), Layers::NameToLayer("Player"));
  EXPECT_EQ(go->templateName(), "Thing");
  auto* l = go->GetComponent<Linker>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->target->name(), "Arm");
  EXPECT_EQ(l->hooks->tag, "arm");
  EXPECT_EQ(l->numbers, (std::vector<int>{1, 2}));
  // Six hex digits carry no alpha, which then defaults to 1.
  EXPECT_EQ(l->tint, Color(1, 0, 0, 1));
  // The arm's position in the template is local: (0, 1, 0) under a root placed at (5, 0, 0) gives
  // (5, 1, 0).
  EXPECT_NEAR(Distance(l->target->transform().position(), Vec3(5, 1, 0)), 0, 1e-5);
  // Awake ran inside Instantiate, Start waits.
  EXPECT_EQ(trace, (std::vector<std::string>{"root:Awake", "root:OnEnable", "arm:Awake", "arm:OnEnable"}));
}

TEST_F(SceneTest, BrokenTemplatesNameFileAndField) {
  // One component with two faults, a wrong type and an unknown key. Both must be reported, so
  // checking has to go on after the first.
  content->AddTemplate("Bad", Json::parse(R"({"components": [{"type": "Hooks", "value": "three", "colour": 1}]})"),
                       "templates/Bad.json");
  content->AddTemplate("Dangling", Json::parse(R"({"components": [{"type": "Linker", "target": "nobody"}]})"),
                       "templates/Dangling.json");
  std::vector<ContentError> errors;
  EXPECT_FALSE(content->Validate(errors));
  ASSERT_GE(errors.size(), 3u);
  std::string all;
  // Joined into one string so that the checks do not depend on the order of the errors, and so
  // that a failure prints them all.
  for (auto& e : errors) all += e.ToString() + "\n";
  EXPECT_NE(all.find("templates/Bad.json: field 'GameObject.Hooks.value': expected a whole number"), std::string::npos) << all;
  EXPECT_NE(all.find("'GameObject.Hooks.colour': unknown field"), std::string::npos) << all;
  EXPECT_NE(all.find("templates/Dangling.json"), std::string::npos) << all;
  EXPECT_NE(all.find("no object with id 'nobody'"), std::string::npos) << all;
  CurrentClientScope s(*client);
  // A template with errors is refused as a whole: null is returned, the reason is logged and no
  // half-built object stays in the scene.
  EXPECT_EQ(scene().Instantiate("Bad"), nullptr);
  EXPECT_TRUE(client->log().Contains("expected a whole number"));
  EXPECT_EQ(scene().objectCount(), 0u);
  EXPECT_TRUE(trace.empty());  // nothing of a broken template ran
}

TEST_F(SceneTest, SceneLoadKeepsPersistentObjects) {
  content->AddScene("One", Json::parse(R"({"objects": [{"name": "a", "components": [{"type": "Hooks", "tag": "a"}]}]})"));
  content->AddScene("Two", Json::parse(R"({"objects": [{"name": "b", "components": [{"type": "Hooks", "tag": "b"}]}]})"));
  CurrentClientScope s(*client);
  // Swaps the scene inside the call, whereas LoadScene further down only requests the swap and
  // leaves a in place until the frame ends.
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  auto* keep = scene().CreateGameObject("keep");
  scene().DontDestroyOnLoad(keep);
  Step();
  EXPECT_TRUE(scene().sceneStarted());
  trace.clear();
  ASSERT_TRUE(scene().LoadScene("Two"));
  EXPECT_NE(scene().Find("a"), nullptr);  // loads at the end of the frame
  Step();
  EXPECT_EQ(scene().Find("a"), nullptr);
  EXPECT_NE(scene().Find("b"), nullptr);
  EXPECT_NE(scene().Find("keep"), nullptr);
  EXPECT_EQ(scene().name(), "Two");
  // The new scene arrived at the end of the last frame, so its first frame is still to come;
  // sceneStarted turns true in the next Step.
  EXPECT_FALSE(scene().sceneStarted());
  Step();
  EXPECT_TRUE(scene().sceneStarted());
  // An unknown name is refused at the call, not at the end of the frame.
  EXPECT_FALSE(scene().LoadScene("Missing"));
}

}  // namespace

// ---- hooks that change the world while it runs, pools, loads and the clock ---

namespace scene_edges {

struct Probe;
// What a probe does at a hook, keyed "id:Hook"; set up before the hook runs.
std::map<std::string, std::function<void(Probe&)>>* gActions = nullptr;
// Within this namespace it hides the pointer of the same name above, so the two fixtures do not
// share a trace.
std::vector<std::string>* gTrace = nullptr;

// Counts its hooks and can run a scripted action in each of them. The counter is raised before the
// action runs, so it is right even when the action disables or destroys the probe or triggers
// further hooks.
struct Probe : Component {
  std::string id = "p";
  int awakes = 0, enables = 0, disables = 0, starts = 0, updates = 0, fixedUpdates = 0, lateUpdates = 0;
  // Set to the scene's frame number in Update. The initial -1 matches no frame, so a probe that
  // was not updated cannot pass for a current one.
  int lastUpdateFrame = -1;

  // Records first and acts second, so hooks triggered by the action come after their cause in the
  // trace. With no table or no entry for the key, it only records.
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
  void OnDestroy() override { Hook("OnDestroy"); }
  // Lets a scene's JSON set the id before Awake, so actions and counts keyed by that id also cover
  // Awake.
  static void Fields(FieldTable<Probe>& t) { t.field("id", &Probe::id); }
};

class SceneEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace = &trace;
    gActions = &actions;
    ComponentRegistry::Global().Register<Probe>("EdgeProbe");
    content = std::make_shared<Content>();
    client = std::make_unique<Client>(ClientOptions{"edge", 3, "", "", content});
    // Held for the whole test, unlike in SceneTest, so the helpers below can create objects
    // without opening a scope.
    scope = std::make_unique<CurrentClientScope>(*client);
  }
  void TearDown() override {
    // The order matters: the scope refers to the client and goes first. The client goes next,
    // while both pointers are set and the tables behind them are alive, since hooks may run as it
    // is destroyed.
    scope.reset();
    client.reset();
    gTrace = nullptr;
    gActions = nullptr;
  }
  Scene& scene() { return client->scene(); }
  void Step(float dt = 0.02f) { client->Step(dt); }
  int Count(const std::string& line) const { return int(std::count(trace.begin(), trace.end(), line)); }

  // A probe on a new object, given its id before Awake.
  Probe& MakeProbe(const std::string& id, Transform* parent = nullptr) {
    GameObject* go = scene().CreateGameObject(id, parent);
    // On an active object AddComponent would run Awake at once under the default id p, and no
    // action keyed by the real id would be found.
    go->SetActive(false);
    auto& p = go->AddComponent<Probe>();
    p.id = id;
    // Awake and OnEnable run inside this call unless a parent is inactive. Actions for those two
    // hooks must therefore be in the table before MakeProbe is called.
    go->SetActive(true);
    return p;
  }
  // An inactive object holding probes with these ids, in this order.
  GameObject* MakeHeld(const std::string& name, std::initializer_list<const char*> ids, Transform* parent = nullptr) {
    GameObject* go = scene().CreateGameObject(name, parent);
    go->SetActive(false);
    for (const char* id : ids) go->AddComponent<Probe>().id = id;
    return go;
  }
  // Several probes can sit on one object, so a lookup by type alone is not enough. Gives null when
  // no probe has the id, which tests use to show that one is gone.
  Probe* ProbeOf(GameObject* go, const std::string& id) {
    for (auto* p : go->GetComponents<Probe>())
      if (p->id == id) return p;
    return nullptr;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Entries can be null, so each one is tested before use.
    for (auto& go : scene().objects())
      if (go) out.push_back(go->name());
    // Sorted so that the expected lists do not depend on the order in which the scene stores its
    // objects.
    std::sort(out.begin(), out.end());
    return out;
  }

  // No object points at a freed one, and exactly the enabled behaviours of active objects are live.
  void ExpectSound() {
    // The addresses of existing objects are collected first. Parents and children are then only
    // looked up in this set, so a pointer to a freed transform is reported without being read.
    std::set<const Transform*> alive;
    for (auto& go : scene().objects())
      if (go) alive.insert(&go->transform());
    size_t live = 0;
    for (auto& go : scene().objects()) {
      if (!go) continue;
      if (const Transform* p = go->transform().parent()) {
        EXPECT_TRUE(alive.count(p)) << go->name() << ": freed parent";
      }
      for (Transform* ch : go->transform().children()) EXPECT_TRUE(alive.count(ch)) << go->name() << ": freed child";
      // Transforms are left out because the scene's count covers behaviours only.
      for (auto& c : go->components())
        if (!dynamic_cast<Transform*>(c.get()) && c->isActiveAndEnabled()) ++live;
    }
    EXPECT_EQ(scene().liveBehaviourCount(), live);
  }
  // After a frame: a probe ran this frame exactly when it is active and enabled.
  void ExpectHooksMatchState() {
    // Meant to be called right after Step, before anything else changes: lastUpdateFrame has to
    // equal the current frame for probes that are on.
    int frame = scene().frameCount();
    for (auto* p : scene().FindObjectsOfType<Probe>(true)) {
      SCOPED_TRACE(p->id);
      bool on = p->isActiveAndEnabled();
      EXPECT_EQ(p->lastUpdateFrame == frame, on);
      // Each OnEnable must be paired with one OnDisable, apart from the last one of a probe that
      // is still on. Enabled, disabled and enabled again gives 2 - 1 = 1.
      EXPECT_EQ(p->enables - p->disables, on ? 1 : 0);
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

TEST_F(SceneEdgeTest, AnObjectThatDestroysItselfInAnyHookGoesAtTheEndOfThatFrame) {
  // OnDisable and OnDestroy are absent because they run when the object is already on its way out;
  // the next test covers them.
  for (const char* hook : {"Awake", "OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate"}) {
    SCOPED_TRACE(hook);
    trace.clear();
    actions.clear();
    // Set before MakeProbe, which already runs Awake and OnEnable.
    actions[std::string("x:") + hook] = [](Probe& p) {
      p.scene().Destroy(&p.gameObject());
      p.scene().Destroy(&p.gameObject());  // twice does nothing
    };
    Probe& p = MakeProbe("x");
    // In the Awake and OnEnable cases the destroy is already pending here, but the object lives
    // until the frame ends, so a Ref to it can still be taken.
    Ref<GameObject> r(&p.gameObject());
    Step();
    EXPECT_FALSE(r);
    EXPECT_EQ(Count("x:LateUpdate"), 1);  // alive for the rest of its frame
    EXPECT_EQ(Count("x:OnDisable"), 1);
    EXPECT_EQ(Count("x:OnDestroy"), 1);
    ExpectSound();
    // One more frame after the death, so that anything still held by the frame loop would be
    // visited.
    Step();
  }
}

// Whatever the hooks of a dying object do to the hierarchy, nothing is left
// pointing at freed objects and nothing freed stays in the frame loop.
TEST_F(SceneEdgeTest, HooksOfADyingObjectLeaveNothingDangling) {
  struct Case {
    const char* name;
    std::function<GameObject*()> setUp;  // returns what to destroy
    // Destroys just the Probe, leaving its object in place; that is why d is among the survivors
    // of that case.
    bool componentOnly;
    // Must be in the order Names returns. std::string compares bytes, so the capital Q sorts
    // before d.
    std::vector<std::string> survivors;
  };
  // Declared before the cases because their lambdas capture it by reference; the loop assigns a
  // new object before each setUp uses it.
  GameObject* bystander = nullptr;
  std::vector<Case> cases = {
      {"OnDestroy makes a child under the dying object",
       [&] {
         // The child is born while its parent is dying. It must not outlive the parent, so only Q
         // remains.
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
         // Moving to a parent that lives on does not save the child: the survivors are just Q, and
         // Q must end up without children.
         actions["c:OnDisable"] = [&](Probe& p) { p.transform().SetParent(&bystander->transform()); };
         return d;
       },
       false, {"Q"}},
      {"OnDestroy puts a bystander under the dying object",
       [&] {
         scene().CreateGameObject("Q2");
         // The reverse case: Q2 was not meant to die, but once under the dying object it goes with
         // it.
         actions["d:OnDestroy"] = [&](Probe& p) { scene().Find("Q2")->transform().SetParent(&p.transform()); };
         return &MakeProbe("d").gameObject();
       },
       false, {"Q"}},
      {"OnDisable enables a sibling added before it",
       [&] {
         GameObject* d = MakeHeld("d", {"s", "d"});
         // s is off when d dies, and d's OnDisable switches it on in the middle of the teardown.
         // ExpectSound would show it if it stayed counted as live.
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
           // Removes itself first, since switching the component off and on here could call
           // OnDisable again and loop. Hook runs a copy, so erasing the entry does not destroy the
           // function being executed.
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
    // Two further frames with the actions still in the table, to bring out anything left in the
    // frame loop.
    Step();
    Step();
    // The cleanup destroys objects as well, so the actions are removed first or they would fire
    // again.
    actions.clear();
    // Destroy takes effect at the end of the frame, so the list does not change while it is
    // walked.
    for (auto& go : scene().objects())
      if (go) scene().Destroy(go.get());
    Step();
    // A leftover object would spoil the survivor list of the next case, so the test stops here
    // instead of going on.
    ASSERT_EQ(scene().objectCount(), 0u);
  }
}

TEST_F(SceneEdgeTest, ActivationChangedFromInsideActivationHooksStaysConsistent) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  std::vector<Case> cases = {
      {"a child's OnEnable deactivates its parent",
       [&] {
         GameObject* p = MakeHeld("P", {"p1"});
         GameObject* c = MakeHeld("C", {"c1", "c2"}, &p->transform());
         // With P inactive this sets only the child's own flag. Its hooks wait until P is
         // activated, which happens after the action is in place.
         c->SetActive(true);
         actions["c1:OnEnable"] = [p](Probe&) { p->SetActive(false); };
         p->SetActive(true);
         // The change made from inside the hook comes last and wins over the activation that was
         // still in progress.
         EXPECT_FALSE(p->activeSelf());
       }},
      {"a child's OnDisable activates its parent again",
       [&] {
         GameObject* p = MakeHeld("P", {"p1"});
         GameObject* c = MakeHeld("C", {"c1", "c2"}, &p->transform());
         MakeHeld("D", {"d1"}, &p->transform())->SetActive(true);
         c->SetActive(true);
         p->SetActive(true);
         actions["c1:OnDisable"] = [&, p](Probe&) {
           // One shot, so that later deactivations are not undone by the same action.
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
         // b sits on the same object after a. Whether or not its turn came before the object was
         // switched off, its enables and disables have to balance.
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
           // MakeProbe enabled it once. If the probe ends up on, one disable and this enable must
           // leave 2 - 1 = 1.
           q.SetEnabled(true);
         };
         p.SetEnabled(false);
       }},
      {"OnEnable moves its object under an inactive one",
       [&] {
         GameObject* off = MakeHeld("Off", {});
         // Moving under an inactive parent switches the object off while it is still being
         // activated, with m2 as a second component the engine has to leave balanced.
         actions["m:OnEnable"] = [off](Probe& p) { p.transform().SetParent(&off->transform()); };
         MakeHeld("M", {"m", "m2"})->SetActive(true);
       }},
      {"Awake adds a component and makes a child",
       [&] {
         // Neither new probe has the id a when its own Awake runs, so the action does not repeat
         // itself without end.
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
    // Checked once straight after the change and again after a frame, since links and counts have
    // to hold before the frame loop gets a chance to tidy up.
    ExpectSound();
    Step();
    ExpectHooksMatchState();
    actions.clear();
    // Roots are enough, because children are destroyed with their parent.
    for (auto& go : scene().objects())
      if (go && !go->transform().parent()) scene().Destroy(go.get());
    Step();
    ASSERT_EQ(scene().objectCount(), 0u);
  }
}

TEST_F(SceneEdgeTest, RecyclingCancelsAPendingDestroyAndReuseStartsClean) {
  Probe& p = MakeProbe("r");
  GameObject* go = &p.gameObject();
  Step();
  Ref<GameObject> before(go);
  Ref<Probe> probeBefore(&p);
  int ticks = 0;
  // The counter is a parameter and not a capture: a coroutine keeps its parameters in its frame,
  // while captures live in the lambda object, a temporary that is gone after this statement.
  RoutineHandle h = p.StartRoutine([](int& t) -> Routine {
    for (;;) {
      ++t;
      co_await NextFrame();
    }
  }(ticks));
  scene().Destroy(go);
  // Withdraws the pending destroy, makes both Refs stale and stops the routine, while the object
  // itself stays allocated for reuse.
  scene().Recycle(go);  // the pool took it back first
  EXPECT_FALSE(before);
  EXPECT_FALSE(probeBefore);
  EXPECT_FALSE(h.running());
  EXPECT_FALSE(go->destroyPending());
  Step();
  EXPECT_EQ(Count("r:OnDestroy"), 0);
  // The routine ran up to its first co_await inside StartRoutine, which gives 1. Had the recycle
  // not stopped it, the Step above would have made it 2.
  EXPECT_EQ(ticks, 1);

  go->SetActive(true);
  Ref<GameObject> after(go);
  Step();
  EXPECT_TRUE(after);
  EXPECT_EQ(Count("r:Start"), 1);  // once per life, not per reuse
  // Once when MakeProbe activated it and once when it was reactivated after the recycle.
  EXPECT_EQ(Count("r:OnEnable"), 2);
  scene().Destroy(go);  // a real destroy later still works
  Step();
  EXPECT_FALSE(after);
  EXPECT_EQ(Count("r:OnDestroy"), 1);
}

TEST_F(SceneEdgeTest, SceneLoadsDropTheOldSceneAndKeepPersistentTimers) {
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
  // Due after five frames of 0.1 s. The load falls at the end of the second, so the delay has to
  // survive the change of scene and end in the fifth frame.
  scene().Destroy(&keep.gameObject(), 0.5f);
  Step(0.1f);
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

TEST_F(SceneEdgeTest, LoadSceneNowInsideUpdateStillUpdatesTheSurvivors) {
  content->AddScene("One", Json::parse(R"({"objects": [{"name": "x", "components": [{"type": "EdgeProbe", "id": "x"}]}]})"));
  content->AddScene("Two", Json::parse(R"({"objects": [{"name": "b", "components": [{"type": "EdgeProbe", "id": "b"}]}]})"));
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  Probe& loader = MakeProbe("loader");
  Probe& later = MakeProbe("later");
  scene().DontDestroyOnLoad(&loader.gameObject());
  scene().DontDestroyOnLoad(&later.gameObject());
  Step();
  // The load removes x while Update is going through the components. later was made after loader,
  // so its turn is still to come and must not be lost: its count has to go from 1 to 2 in this
  // frame.
  actions["loader:Update"] = [&](Probe& p) {
    actions.erase("loader:Update");
    p.scene().LoadSceneNow("Two");
  };
  Step();
  EXPECT_EQ(later.updates, 2);
  EXPECT_EQ(later.lateUpdates, 2);
  EXPECT_EQ(loader.lateUpdates, 2);
  ExpectSound();
  Step();
  // b was created in the middle of the previous frame, so its Start belongs to this one.
  EXPECT_EQ(Count("b:Start"), 1);
  EXPECT_EQ(later.updates, 3);

  // An object made and dropped by a load before its first frame never starts.
  MakeProbe("unborn");
  // No Step has run since MakeProbe, so Start is still pending. The load must drop it, yet
  // OnDestroy is still called because Awake ran.
  ASSERT_TRUE(scene().LoadSceneNow("One"));
  Step();
  EXPECT_EQ(Count("unborn:Awake"), 1);
  EXPECT_EQ(Count("unborn:Start"), 0);
  EXPECT_EQ(Count("unborn:OnDestroy"), 1);
}

TEST_F(SceneEdgeTest, AComponentDestroyedAloneLeavesItsObject) {
  GameObject* go = MakeHeld("O", {"a", "b"});
  go->SetActive(true);
  Probe* a = ProbeOf(go, "a");
  Ref<Probe> ra(a);
  Step();
  scene().Destroy(a);
  scene().Destroy(a);
  scene().Destroy(&go->transform());  // refused: a transform goes with its object
  EXPECT_TRUE(client->log().Contains("A Transform cannot be destroyed"));
  Step();
  EXPECT_FALSE(ra);
  EXPECT_EQ(Count("a:OnDestroy"), 1);
  EXPECT_EQ(ProbeOf(go, "a"), nullptr);
  ASSERT_NE(ProbeOf(go, "b"), nullptr);
  // Removing a must neither skip b nor run it twice, so its count has to rise by exactly one per
  // frame.
  int updates = ProbeOf(go, "b")->updates;
  Step();
  EXPECT_EQ(ProbeOf(go, "b")->updates, updates + 1);
  ExpectSound();
}

TEST_F(SceneEdgeTest, ObjectsMadeInAFixedStepWaitForTheNextFrame) {
  MakeProbe("s");
  Step(0.0f);
  bool made = false;
  actions["s:FixedUpdate"] = [&](Probe&) {
    // The hook runs three times in the long frame below; without the flag each run would make
    // another object.
    if (made) return;
    made = true;
    MakeProbe("n");
  };
  trace.clear();
  // 0.07 s holds three steps and leaves 0.01 s. n is made in the first step and must sit out the
  // other two as well as this frame's Update.
  Step(0.07f);  // three fixed steps
  EXPECT_EQ(Count("s:FixedUpdate"), 3);
  EXPECT_EQ(Count("n:Awake"), 1);
  EXPECT_EQ(Count("n:Start"), 0);
  EXPECT_EQ(Count("n:FixedUpdate"), 0);
  EXPECT_EQ(Count("n:Update"), 0);
  trace.clear();
  // 0.01 s carried plus 0.02 s gives one step with 0.01 s left, hence the single n:FixedUpdate.
  Step(0.02f);
  std::vector<std::string> mine;
  for (auto& t : trace)
    if (t.rfind("n:", 0) == 0) mine.push_back(t);
  EXPECT_EQ(mine, (std::vector<std::string>{"n:Start", "n:FixedUpdate", "n:Update", "n:LateUpdate"}));
}

TEST_F(SceneEdgeTest, FixedStepsKeepPaceWithTheClockForAnyFrameLength) {
  struct Case {
    float dt;
    int frames;
    int steps;
  };
  // Each case lasts a whole number of steps: 600 frames of 1/60 s are 10 s, and 10 / 0.02 = 500;
  // 1000 frames of 0.007 s are 7 s, giving 350. Ending exactly on a step means that rounding
  // errors summed over the frames would show as a step too few.
  for (Case c : {Case{1 / 60.0f, 600, 500}, Case{1 / 30.0f, 300, 500}, Case{0.03f, 300, 450}, Case{0.007f, 1000, 350},
                 Case{1 / 144.0f, 720, 250}, Case{0.05f, 200, 500}}) {
    SCOPED_TRACE(c.dt);
    // A new client per case starts with its clock at zero and nothing carried over from the
    // previous frame length.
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

TEST_F(SceneEdgeTest, LongFramesAreCappedAndAFrozenClockHoldsTimers) {
  Probe& p = MakeProbe("t");
  Step(0.0f);
  int fixed = p.fixedUpdates;
  Step(10.0f);
  // The scene's step is cut to maximumDeltaTime, while the unscaled value keeps the full 10 s.
  EXPECT_FLOAT_EQ(scene().deltaTime(), scene().maximumDeltaTime);
  EXPECT_FLOAT_EQ(scene().unscaledDeltaTime(), 10.0f);
  EXPECT_EQ(p.fixedUpdates - fixed, 16);  // a third of a second of 0.02 s steps

  scene().SetTimeScale(0);
  float t0 = scene().time();
  int nextFrame = 0, waited = 0;
  p.StartRoutine([](int& n) -> Routine {
    co_await NextFrame();
    ++n;
  }(nextFrame));
  // Wait counts scene time and NextFrame counts frames. With the clock stopped, the first must
  // hang and the second must go on.
  p.StartRoutine([](int& n) -> Routine {
    co_await Wait(0.1f);
    ++n;
  }(waited));
  Ref<GameObject> doomed(scene().CreateGameObject("doomed"));
  scene().Destroy(doomed.get(), 0.1f);
  fixed = p.fixedUpdates;
  int updates = p.updates;
  // One second of real time in all, far beyond both 0.1 s delays, so only the frozen clock can
  // hold them back.
  for (int i = 0; i < 10; ++i) Step(0.1f);
  EXPECT_EQ(scene().time(), t0);
  EXPECT_EQ(p.updates, updates + 10);
  EXPECT_EQ(p.fixedUpdates, fixed);
  EXPECT_EQ(nextFrame, 1);
  EXPECT_EQ(waited, 0);
  EXPECT_TRUE(doomed);

  scene().SetTimeScale(1);
  // With the scale back at 1, a single frame of 0.1 s completes both the wait and the delayed
  // destroy.
  Step(0.1f);
  EXPECT_EQ(waited, 1);
  EXPECT_FALSE(doomed);

  float t1 = scene().time();
  // A frame length that is not a number or is negative must leave the clock exactly where it was,
  // since one NaN added to the time would stay in it.
  Step(std::numeric_limits<float>::quiet_NaN());
  Step(-1.0f);
  EXPECT_EQ(scene().time(), t1);
}

TEST_F(SceneEdgeTest, TransformVersionNeverRepeatsAcrossAReparent) {
  auto* a = scene().CreateGameObject("A");
  auto* b = scene().CreateGameObject("B");
  auto* c = scene().CreateGameObject("C", &a->transform());
  auto* d = scene().CreateGameObject("D", &c->transform());
  // A is moved more often than B, so a version built from the history of the parents would fall
  // when C changes from A to B. Code that compares versions to notice movement could then meet an
  // old number again.
  for (int i = 0; i < 5; ++i) a->transform().SetLocalPosition({float(i), 0, 0});
  for (int i = 0; i < 4; ++i) b->transform().SetLocalPosition({0, float(i), 0});
  uint64_t vc = c->transform().version(), vd = d->transform().version();
  c->transform().SetParent(&b->transform());  // a shorter history above it now
  EXPECT_GT(c->transform().version(), vc);
  // D was not touched itself; it moved only because its parent did, and its version has to rise
  // all the same.
  EXPECT_GT(d->transform().version(), vd);
  vc = c->transform().version();
  // With no parent left there is no history above it at all, and the version must still go up.
  c->transform().SetParent(nullptr);
  EXPECT_GT(c->transform().version(), vc);
}

}  // namespace scene_edges
