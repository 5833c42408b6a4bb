#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

std::vector<std::string>* gTrace = nullptr;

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
  static void Fields(FieldTable<Hooks>& t) { t.field("tag", &Hooks::tag).field("value", &Hooks::value); }
};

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
    ComponentRegistry::Global().Register<Hooks>("Hooks");
    ComponentRegistry::Global().Register<Linker>("Linker");
    content = std::make_shared<Content>();
    client = std::make_unique<Client>(ClientOptions{"c1", 7, "", "", content});
  }
  void TearDown() override { gTrace = nullptr; }
  void Step(float dt = 0.02f) { client->Step(dt); }
  Scene& scene() { return client->scene(); }

  std::vector<std::string> trace;
  std::shared_ptr<Content> content;
  std::unique_ptr<Client> client;
};

TEST_F(SceneTest, HookOrderAcrossFrames) {
  GameObject* go = nullptr;
  {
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
  Step(0.0f);  // Start
  trace.clear();
  Step(0.05f);  // two fixed steps, 0.01 s carried
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 2);
  trace.clear();
  Step(0.01f);  // the carried 0.01 s completes a third
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 1);
  trace.clear();
  Step(0.005f);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "h:FixedUpdate"), 0);
  EXPECT_NEAR(scene().time(), 0.065f, 1e-6);
  EXPECT_EQ(scene().frameCount(), 4);
}

TEST_F(SceneTest, ObjectsCreatedInUpdateStartNextFrame) {
  struct Spawner : Component {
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
  EXPECT_EQ(trace.front(), "c:Start(0)");
}

TEST_F(SceneTest, DisabledBeforeStartStartsWhenEnabled) {
  CurrentClientScope s(*client);
  auto* go = scene().CreateGameObject("A");
  auto& h = go->AddComponent<Hooks>();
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
  EXPECT_TRUE(trace.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  parent->SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"h:Awake", "h:OnEnable"}));
  EXPECT_EQ(scene().Find("C"), child);
  parent->SetActive(false);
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
  c->transform().SetParent(&p->transform());
  EXPECT_NEAR(c->transform().position().z, 5.0f, 1e-4);
  EXPECT_NEAR(c->transform().position().x, 10.0f, 1e-4);
  p->transform().SetPosition({0, 0, 0});
  EXPECT_NEAR(Distance(c->transform().position(), Vec3(0, 0, 5)), 0.0f, 1e-4);
  EXPECT_FALSE(p->transform().SetParent(&c->transform()));  // would be a cycle
  EXPECT_EQ(p->transform().Find("C"), &c->transform());
  Vec3 e = EulerAngles(Euler(30, 120, 45));
  EXPECT_NEAR(e.x, 30, 1e-3);
  EXPECT_NEAR(e.y, 120, 1e-3);
  EXPECT_NEAR(e.z, 45, 1e-3);
}

TEST_F(SceneTest, TemplatesFillFieldsAndResolveIds) {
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
  EXPECT_EQ(l->tint, Color(1, 0, 0, 1));
  EXPECT_NEAR(Distance(l->target->transform().position(), Vec3(5, 1, 0)), 0, 1e-5);
  // Awake ran inside Instantiate, Start waits.
  EXPECT_EQ(trace, (std::vector<std::string>{"root:Awake", "root:OnEnable", "arm:Awake", "arm:OnEnable"}));
}

TEST_F(SceneTest, BrokenTemplatesNameFileAndField) {
  content->AddTemplate("Bad", Json::parse(R"({"components": [{"type": "Hooks", "value": "three", "colour": 1}]})"),
                       "templates/Bad.json");
  content->AddTemplate("Dangling", Json::parse(R"({"components": [{"type": "Linker", "target": "nobody"}]})"),
                       "templates/Dangling.json");
  std::vector<ContentError> errors;
  EXPECT_FALSE(content->Validate(errors));
  ASSERT_GE(errors.size(), 3u);
  std::string all;
  for (auto& e : errors) all += e.ToString() + "\n";
  EXPECT_NE(all.find("templates/Bad.json: field 'GameObject.Hooks.value': expected a whole number"), std::string::npos) << all;
  EXPECT_NE(all.find("'GameObject.Hooks.colour': unknown field"), std::string::npos) << all;
  EXPECT_NE(all.find("templates/Dangling.json"), std::string::npos) << all;
  EXPECT_NE(all.find("no object with id 'nobody'"), std::string::npos) << all;
  CurrentClientScope s(*client);
  EXPECT_EQ(scene().Instantiate("Bad"), nullptr);
  EXPECT_TRUE(client->log().Contains("expected a whole number"));
  EXPECT_EQ(scene().objectCount(), 0u);
  EXPECT_TRUE(trace.empty());  // nothing of a broken template ran
}

TEST_F(SceneTest, SceneLoadKeepsPersistentObjects) {
  content->AddScene("One", Json::parse(R"({"objects": [{"name": "a", "components": [{"type": "Hooks", "tag": "a"}]}]})"));
  content->AddScene("Two", Json::parse(R"({"objects": [{"name": "b", "components": [{"type": "Hooks", "tag": "b"}]}]})"));
  CurrentClientScope s(*client);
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
  EXPECT_FALSE(scene().sceneStarted());
  Step();
  EXPECT_TRUE(scene().sceneStarted());
  EXPECT_FALSE(scene().LoadScene("Missing"));
}

}  // namespace
