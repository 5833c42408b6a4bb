// Content at the edges: nested template instances, references in lists and
// rows, broken files of every kind, data assets that point at each other, and
// validation that leaves nothing behind.
#include <gtest/gtest.h>

#include <optional>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {
// Two values numbered 0 and 1, so 2 and -1 are the nearest numbers a template can give that have
// to be refused.
enum class CEMode { Off, On };
}  // namespace

// Tells the field reader how many values the enum has, which yields the range 0..1 in its
// messages. The count must grow with the enum. The unnamed namespace is closed around it because a
// specialization has to stand in a namespace that encloses the primary template.
template <>
inline constexpr int engine::kEnumCount<CEMode> = 2;

namespace {

// Counts its own constructions, destructions and hook calls. The counters are static and carry
// over from one test to the next, so a test compares against values it noted first or sets the
// counter to zero itself.
struct CEProbe : Component {
  static inline int alive = 0, hooks = 0, made = 0;
  // alive falls again in the destructor, while made only rises, so made also counts the copies
  // that a failed build has already thrown away.
  CEProbe() {
    ++alive;
    ++made;
  }
  ~CEProbe() override { --alive; }
  std::string label;
  int value = 0;
  CEMode mode = CEMode::Off;
  // The five hooks share one counter: if it has not moved, none of them ran.
  void Awake() override { ++hooks; }
  void OnEnable() override { ++hooks; }
  void Start() override { ++hooks; }
  void OnDisable() override { ++hooks; }
  void OnDestroy() override { ++hooks; }
  // These names are the JSON keys. A key outside the table, such as "lable", is reported as an
  // unknown field.
  static void Fields(FieldTable<CEProbe>& t) {
    t.field("label", &CEProbe::label).field("value", &CEProbe::value).field("mode", &CEProbe::mode);
  }
};

// A plain struct with its own field table, not a component, so errors can be checked one level
// deeper, as in "rows[1].n".
struct CERow {
  Ref<GameObject> who;
  int n = 0;
  static void Fields(FieldTable<CERow>& t) { t.field("who", &CERow::who).field("n", &CERow::n); }
};

// Holds a reference in each shape the tests need: single, to a component, in a list, inside a row
// and optional. The vector and layer fields serve the cases with malformed values.
struct CELinker : Component {
  Ref<GameObject> target;
  Ref<CEProbe> probe;
  std::vector<Ref<GameObject>> targets;
  std::vector<CERow> rows;
  std::optional<Ref<GameObject>> maybe;
  Vec3 offset{0.0f};
  LayerField layer;
  static void Fields(FieldTable<CELinker>& t) {
    t.field("target", &CELinker::target)
        .field("probe", &CELinker::probe)
        .field("targets", &CELinker::targets)
        .field("rows", &CELinker::rows)
        .field("maybe", &CELinker::maybe)
        .field("offset", &CELinker::offset)
        .field("layer", &CELinker::layer);
  }
};

// Holds its own parts the way a pooled networked object does, and a listener it adds once.
struct CEParts : Component {
  // PartRef and Ref are set from the same ids here, so that after a trip through the pool the two
  // kinds can be compared on one object.
  PartRef<GameObject> self;
  PartRef<CEProbe> hub;
  std::vector<PartRef<Transform>> wheels;
  Ref<CEProbe> hubAsRef;
  // Left out of the field table, so content cannot set it and only the listeners of the test
  // change it.
  int clicks = 0;
  static void Fields(FieldTable<CEParts>& t) {
    t.field("self", &CEParts::self).field("hub", &CEParts::hub).field("wheels", &CEParts::wheels)
        .field("hubAsRef", &CEParts::hubAsRef);
  }
};

// next is a plain pointer filled in from an asset name. It points at the instance the store hands
// out for that name, so a node must not delete it.
struct CENode : DataAsset {
  CENode* next = nullptr;
  int weight = 0;
  static void Fields(FieldTable<CENode>& t) { t.field("next", &CENode::next).field("weight", &CENode::weight); }
};
// Exists only to be an asset of the wrong type for CENode::next.
struct CEOther : DataAsset {};

// Puts one error on each line in the order reported, so comparing two results also compares their
// order, and a single find can search the lot.
std::string Joined(const std::vector<ContentError>& errors) {
  std::string all;
  for (auto& e : errors) all += e.ToString() + "\n";
  return all;
}

// Each test gets a fresh Content and Client, while the registries and the probe's counters are
// shared by the whole process.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is what "type" in the JSON refers to. SetUp runs before each test, so the same
    // names are registered again and again in one process.
    ComponentRegistry::Global().Register<CEProbe>("CEProbe");
    ComponentRegistry::Global().Register<CELinker>("CELinker");
    ComponentRegistry::Global().Register<CEParts>("CEParts");
    DataAssetRegistry::Global().Register<CENode>("CENode");
    DataAssetRegistry::Global().Register<CEOther>("CEOther");
    content = std::make_shared<Content>();
    // The client shares the content, so templates and scenes a test adds later are visible to it.
    // The scope comes last because it refers to the client.
    client = std::make_unique<Client>(ClientOptions{"content", 1, "", "", content});
    scope = std::make_unique<CurrentClientScope>(*client);
    // The broken content below logs many errors on purpose. The switch is global, which is why
    // TearDown turns the echo back on.
    LogSink::SetEcho(false);
  }
  void TearDown() override {
    // The reverse of SetUp: the scope holds on to the client and has to go while the client still
    // exists.
    scope.reset();
    client.reset();
    LogSink::SetEcho(true);
  }
  Scene& scene() { return client->scene(); }
  // The third argument is the source path quoted in errors. For "CELoop" it is
  // "templates/CELoop.json", which the tests search for.
  void AddTemplate(const std::string& name, const char* json) {
    content->AddTemplate(name, Json::parse(json), "templates/" + name + ".json");
  }

  std::shared_ptr<Content> content;
  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
};

// Builds three levels, wheel in car in scene, where each level may override the one below. The
// checks then show which value won and where each reference ended up.
TEST_F(ContentTest, NestedInstancesTakeOverridesByChildPathAndResolveIdsForward) {
  AddTemplate("CEWheel", R"({"name": "Wheel", "components": [{"type": "CEProbe", "label": "wheel"}],
    "children": [{"name": "Hub", "components": [{"type": "CEProbe", "label": "hub"}]}]})");
  // "fl/Hub" starts with the id of an instance and goes on by child name, since the hub has no id.
  // "fl" and "rear" are named by the linker before the children that carry them appear in the
  // text.
  AddTemplate("CECar", R"({"name": "Car",
    "components": [{"type": "CELinker", "target": "fl/Hub", "probe": "rear", "targets": ["fl", "rear", "fl/Hub"]}],
    "children": [
      {"template": "CEWheel", "id": "fl", "name": "WheelFL", "position": [1, 0, 1],
       "overrides": {"CEProbe": {"value": 1, "mode": 1}, "Hub:CEProbe": {"label": "hubFL"}}},
      {"template": "CEWheel", "id": "rear", "name": "WheelR", "overrides": {"CEProbe": {"value": 2}}}]})");
  // The override key "WheelFL/Hub:CEProbe" walks by object name and then picks the component.
  // "lamp" is used by the car, which stands before it in the list, so references can only be
  // settled once both objects are built.
  content->AddScene("CEStreet", Json::parse(R"({"objects": [
    {"id": "car", "template": "CECar", "name": "MyCar", "position": [10, 0, 0],
     "overrides": {"WheelFL/Hub:CEProbe": {"value": 7}, "CELinker": {"target": "lamp", "targets": ["lamp", "car/WheelR/Hub"]}}},
    {"id": "lamp", "name": "Lamp", "components": [{"type": "CELinker", "target": "car/WheelR",
     "rows": [{"who": "car", "n": 1}, {"who": "lamp", "n": 2}], "maybe": "car"}]}]})"),
                    "scenes/CEStreet.json");
  ASSERT_TRUE(scene().LoadSceneNow("CEStreet"));
  EXPECT_FALSE(client->log().Contains("CEStreet")) << "no errors expected";
  GameObject* car = scene().Find("MyCar");
  GameObject* lamp = scene().Find("Lamp");
  ASSERT_NE(car, nullptr);
  ASSERT_NE(lamp, nullptr);
  Transform* fl = car->transform().Find("WheelFL");
  Transform* hubFl = car->transform().Find("WheelFL/Hub");
  Transform* rear = car->transform().Find("WheelR");
  ASSERT_TRUE(fl && hubFl && rear);
  // Comes from the override in CECar. The label is not mentioned there and keeps the value given
  // by CEWheel itself.
  EXPECT_EQ(fl->GetComponent<CEProbe>()->value, 1);
  EXPECT_EQ(fl->GetComponent<CEProbe>()->mode, CEMode::On);
  EXPECT_EQ(fl->GetComponent<CEProbe>()->label, "wheel");
  // Overrides from two levels meet on one probe: CECar sets the label, the scene sets the value,
  // and neither wipes out the other.
  EXPECT_EQ(hubFl->GetComponent<CEProbe>()->label, "hubFL");
  EXPECT_EQ(hubFl->GetComponent<CEProbe>()->value, 7);
  EXPECT_EQ(rear->GetComponent<CEProbe>()->value, 2);
  // The car stands at (10, 0, 0) and the wheel at (1, 0, 1) inside it, which adds up to (11, 0,
  // 1).
  EXPECT_NEAR(Distance(fl->position(), Vec3(11, 0, 1)), 0, 1e-5);

  auto* cl = car->GetComponent<CELinker>();
  EXPECT_EQ(cl->target.get(), lamp);  // the scene's override wins over the template's own
  EXPECT_EQ(cl->probe.get(), rear->GetComponent<CEProbe>());
  // An overridden list replaces the old one: three entries in the template, two in the scene, two
  // in the result.
  ASSERT_EQ(cl->targets.size(), 2u);
  EXPECT_EQ(cl->targets[0].get(), lamp);
  EXPECT_EQ(cl->targets[1].get(), &rear->Find("Hub")->gameObject());

  auto* ll = lamp->GetComponent<CELinker>();
  EXPECT_EQ(ll->target.get(), &rear->gameObject());
  ASSERT_EQ(ll->rows.size(), 2u);
  EXPECT_EQ(ll->rows[0].who.get(), car);
  // An object may refer to itself by its own id.
  EXPECT_EQ(ll->rows[1].who.get(), lamp);
  EXPECT_EQ(ll->rows[1].n, 2);
  ASSERT_TRUE(ll->maybe.has_value());
  EXPECT_EQ(ll->maybe->get(), car);
}

// Each case has one fault next to good entries. The message has to give the index, counted from 0,
// so the second entry is [1].
TEST_F(ContentTest, ABadEntryInAListOfReferencesIsReportedAndNothingElseIsTouched) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;
  };
  for (Case c : {Case{"CEBadList", R"({"children": [{"id": "a"}], "components": [{"type": "CELinker", "targets": ["a", 5]}]})",
                      "field 'GameObject.CELinker.targets[1]': expected an object id"},
                 Case{"CEBadRow",
                      R"({"children": [{"id": "a"}], "components": [{"type": "CELinker", "rows": [{"who": "a", "n": 1}, {"who": "a", "n": "x"}]}]})",
                      "'GameObject.CELinker.rows[1].n': expected a whole number"},
                 Case{"CEDanglingInList", R"({"children": [{"id": "a"}], "components": [{"type": "CELinker", "targets": ["a", "ghost"]}]})",
                      "'GameObject.CELinker.targets[1]': no object with id 'ghost'"},
                 Case{"CEBadMaybe", R"({"components": [{"type": "CELinker", "maybe": 3}]})",
                      "'GameObject.CELinker.maybe': expected an object id"}}) {
    SCOPED_TRACE(c.name);
    AddTemplate(c.name, c.json);
    std::vector<ContentError> errors;
    // Build hands its errors to the caller, and Instantiate goes by name alone. Both must return
    // null, and the count of zero shows that the child "a" did not stay behind either.
    GameObject* go = TemplateBuilder::Build(scene(), c.name, nullptr, nullptr, nullptr, errors);
    EXPECT_EQ(go, nullptr);
    EXPECT_NE(Joined(errors).find(c.expected), std::string::npos) << Joined(errors);
    EXPECT_EQ(scene().Instantiate(c.name), nullptr);
    EXPECT_EQ(scene().objectCount(), 0u);
  }
}

TEST_F(ContentTest, TemplatesThatContainThemselvesFailAtOnce) {
  // Each copy built carries a probe, so the work done is counted.
  AddTemplate("CELoop", R"({"components": [{"type": "CEProbe"}],
                            "children": [{"template": "CELoop"}, {"template": "CELoop"}, {"template": "CELoop"}]})");
  // A cycle through two templates: neither one names itself, so looking only at a template's
  // direct children would not find it.
  AddTemplate("CEPing", R"({"components": [{"type": "CEProbe"}], "children": [{"template": "CEPong"}, {"template": "CEPong"}]})");
  AddTemplate("CEPong", R"({"components": [{"type": "CEProbe"}], "children": [{"template": "CEPing"}, {"template": "CEPing"}]})");
  // Uses another template twice side by side, which is allowed. Only a template met again inside
  // itself is a cycle. It also names CEWheelLike before that is added, since names are looked up
  // when building.
  AddTemplate("CEFine", R"({"children": [{"template": "CEWheelLike"}, {"template": "CEWheelLike"}]})");
  AddTemplate("CEWheelLike", R"({"components": [{"type": "CEProbe"}]})");
  std::vector<ContentError> errors;
  // Set to zero because earlier tests in the same process have built probes too.
  CEProbe::made = 0;
  EXPECT_FALSE(content->Validate(errors));
  const int built = CEProbe::made;
  std::string all = Joined(errors);
  EXPECT_LT(errors.size(), 10u) << "one report per cycle, not one per copy";
  EXPECT_NE(all.find("templates/CELoop.json"), std::string::npos) << all;
  EXPECT_NE(all.find("'CELoop' contains itself"), std::string::npos) << all;
  EXPECT_NE(all.find("'CEPing' contains itself"), std::string::npos) << all;
  EXPECT_EQ(all.find("CEFine"), std::string::npos) << "a template used twice is no cycle: " << all;
  // Refused at the first repeat: a handful of copies, not (children per level)^depth of them.
  EXPECT_LE(built, 20);
  EXPECT_EQ(scene().Instantiate("CELoop"), nullptr);
  EXPECT_NE(scene().Instantiate("CEFine"), nullptr);
}

// Runs each case through Build and through Instantiate. The error must carry the template's path
// and the expected text, and the scene must stay empty.
TEST_F(ContentTest, BrokenTemplatesNameTheFieldAndBuildNothing) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // Has a probe but no linker, and one child named Knob, so an override aimed at it can miss by
  // child, by component, by field or by type.
  AddTemplate("CEPart", R"({"name": "Part", "components": [{"type": "CEProbe"}], "children": [{"name": "Knob"}]})");
  // Each entry pairs a template with a part of its message. 18446744073709551615 is the largest
  // unsigned 64-bit number. Cut down to a signed type it would turn into -1, so the range check
  // has to look at the full value.
  const Case cases[] = {
      {R"({"children": [{"id": "x"}, {"id": "x"}]})", "id 'x' is used twice"},
      {R"({"id": "a/b"})", "an id is a non-empty text without '/'"},
      {R"({"colour": 1})", "field 'colour': unknown object key"},
      {R"({"components": [{"type": "CEProbe", "lable": "x"}]})", "'GameObject.CEProbe.lable': unknown field"},
      {R"({"components": [{"type": "CEProbe", "value": "3"}]})", "'GameObject.CEProbe.value': expected a whole number"},
      {R"({"components": [{"type": "CEProbe", "value": 3.5}]})", "expected a whole number"},
      {R"({"components": [{"type": "CEProbe", "label": 4}]})", "'GameObject.CEProbe.label': expected a text"},
      {R"({"components": [{"type": "CEProbe", "mode": 2}]})", "'GameObject.CEProbe.mode': value 2 is not one of 0..1"},
      {R"({"components": [{"type": "CEProbe", "mode": -1}]})", "'GameObject.CEProbe.mode': value -1 is not one of 0..1"},
      {R"({"components": [{"type": "CEProbe", "mode": 18446744073709551615}]})", "is not one of 0..1"},
      {R"({"components": [{"type": "CEProbe", "mode": "On"}]})", "'GameObject.CEProbe.mode': expected a whole number (enum)"},
      {R"({"components": [{"type": "CELinker", "target": 3}]})", "'GameObject.CELinker.target': expected an object id"},
      {R"({"components": [{"type": "CELinker", "target": "ghost"}]})", "no object with id 'ghost'"},
      {R"({"children": [{"id": "plain"}], "components": [{"type": "CELinker", "probe": "plain"}]})",
       "object 'plain' has no component of the field's type"},
      {R"({"components": [{"type": "CELinker", "offset": [1, 2]}]})", "expected a list of 3 numbers"},
      {R"({"components": [{"type": "CELinker", "layer": "Nowhere"}]})", "unknown layer 'Nowhere'"},
      {R"({"components": [{"type": "Nope"}]})", "unknown component type 'Nope'"},
      {R"({"components": [{"label": "x"}]})", "missing component type"},
      {R"({"components": {"type": "CEProbe"}})", "field 'GameObject.components': expected a list"},
      {R"({"children": [3]})", "expected an object"},
      {R"({"active": "yes"})", "expected true or false"},
      {R"({"position": [0, "up", 0]})", "expected numbers"},
      {R"({"children": [{"template": "Nope"}]})", "no template named 'Nope'"},
      {R"({"children": [{"template": "CEPart", "overrides": {"Nope:CEProbe": {}}}]})", "no child 'Nope'"},
      {R"({"children": [{"template": "CEPart", "overrides": {"CELinker": {}}}]})", "the object has no 'CELinker' component"},
      {R"({"children": [{"template": "CEPart", "overrides": {"CEProbe": {"lable": 1}}}]})", "unknown field"},
      {R"({"children": [{"template": "CEPart", "overrides": {"Knob:Nope": {}}}]})", "unknown component type 'Nope'"},
      {R"({"children": [{"template": "CEPart", "children": [{"name": "Extra"}]}]})", "not allowed on a template instance"},
      {R"({"children": [{"template": "CEPart", "components": [{"type": "CEProbe"}]}]})", "not allowed on a template instance"},
  };
  // Noted before the loop, since the counters still hold what earlier tests left in them.
  int hooks = CEProbe::hooks, alive = CEProbe::alive;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A new name for each case keeps one case from replacing another, and ties the path in the
    // error to the case at hand.
    std::string name = "CEBroken" + std::to_string(i++);
    AddTemplate(name, c.json);
    std::vector<ContentError> errors;
    EXPECT_EQ(TemplateBuilder::Build(scene(), name, nullptr, nullptr, nullptr, errors), nullptr);
    std::string all = Joined(errors);
    EXPECT_NE(all.find("templates/" + name + ".json"), std::string::npos) << all;
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    EXPECT_EQ(scene().Instantiate(name), nullptr);
    // Instantiate has no error list to fill, so its reasons go to the client's log.
    EXPECT_TRUE(client->log().Contains(c.expected));
    EXPECT_EQ(scene().objectCount(), 0u);
  }
  EXPECT_EQ(CEProbe::hooks, hooks);  // nothing of a broken template ran
  // Probes built before the fault was met have been destroyed again.
  EXPECT_EQ(CEProbe::alive, alive);
}

// Covers chains, cycles of one and two assets, a missing target, a target of the wrong type and
// malformed entries, first through the store and then through Validate.
TEST_F(ContentTest, DataAssetsThatPointAtEachOtherOrThemselves) {
  auto add = [&](const std::string& name, const char* json) {
    content->AddData(name, Json::parse(json), "data/" + name + ".json");
  };
  add("chainA", R"({"type": "CENode", "fields": {"next": "chainB", "weight": 1}})");
  add("chainB", R"({"type": "CENode", "fields": {"weight": 2}})");
  add("selfie", R"({"type": "CENode", "fields": {"next": "selfie"}})");
  add("ping", R"({"type": "CENode", "fields": {"next": "pong"}})");
  add("pong", R"({"type": "CENode", "fields": {"next": "ping"}})");
  add("lost", R"({"type": "CENode", "fields": {"next": "nobody"}})");
  // A valid asset in itself. Only the reference from "wrongType" makes it a fault, because next
  // wants a CENode.
  add("other", R"({"type": "CEOther"})");
  add("wrongType", R"({"type": "CENode", "fields": {"next": "other"}})");
  add("extraKey", R"({"type": "CENode", "colour": 1})");
  add("noType", R"({"fields": {}})");

  AssetStore& store = client->assets();
  // Asking for chainA also brings in chainB, which next points at.
  CENode* a = store.Get<CENode>("chainA");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next, store.Get<CENode>("chainB"));  // one shared instance per client
  EXPECT_EQ(a->next->weight, 2);
  // A fault anywhere along the references makes the asset unavailable: "ping" is well formed by
  // itself, yet it comes back null because of "pong".
  for (const char* broken : {"selfie", "ping", "pong", "lost", "wrongType", "extraKey", "noType"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(store.Get<CENode>(broken), nullptr);
  }
  std::vector<ContentError> errors;
  EXPECT_FALSE(content->Validate(errors));
  std::string all = Joined(errors);
  // The cause is in the report, not only "no data asset" for one that is there.
  EXPECT_NE(all.find("data/selfie.json: data asset 'selfie' refers to itself"), std::string::npos) << all;
  EXPECT_NE(all.find("data asset 'ping' refers to itself"), std::string::npos) << all;
  EXPECT_NE(all.find("data asset 'pong' refers to itself"), std::string::npos) << all;
  EXPECT_NE(all.find("data/lost.json: field 'next': no data asset 'nobody' of the field's type"), std::string::npos) << all;
  EXPECT_NE(all.find("data/wrongType.json: field 'next': no data asset 'other' of the field's type"), std::string::npos) << all;
  EXPECT_NE(all.find("data/extraKey.json: field 'colour': unknown key"), std::string::npos) << all;
  EXPECT_NE(all.find("data/noType.json: field 'type': missing data asset type"), std::string::npos) << all;
  // The sound chain must not be mentioned in spite of the broken assets around it.
  EXPECT_EQ(all.find("chainA"), std::string::npos) << all;
}

// Sends one object through the pool twice. Handles of type Ref end with each life, while PartRef
// keeps pointing at parts that still belong to the object.
TEST_F(ContentTest, AnObjectKeepsItsOwnPartsThroughThePoolWhileOutsideHandlesGoStale) {
  AddTemplate("CEPooled", R"({"id": "me", "components": [{"type": "CEParts", "self": "me", "hub": "fl/hub",
      "wheels": ["fl", "rr"], "hubAsRef": "fl/hub"}],
    "children": [{"id": "fl", "name": "fl", "children": [{"id": "hub", "name": "hub", "components": [{"type": "CEProbe"}]}]},
                 {"id": "rr", "name": "rr"}]})");
  GameObject* go = scene().Instantiate("CEPooled");
  ASSERT_NE(go, nullptr);
  auto* parts = go->GetComponent<CEParts>();
  CEProbe* hub = go->transform().Find("fl/hub")->GetComponent<CEProbe>();
  ASSERT_EQ(parts->hub.get(), hub);
  Event<> ping;
  // WhileExists ties the listener to the object's existence, WhileAlive to its current life. They
  // add 1 and 100, so the total of clicks tells which of them ran.
  Subscription once = ping.Subscribe(WhileExists(*parts, std::function<void()>([parts] { ++parts->clicks; })));
  Subscription perUse = ping.Subscribe(WhileAlive(*parts, std::function<void()>([parts] { parts->clicks += 100; })));
  Ref<GameObject> outside(go);
  Ref<CEProbe> outsideHub(hub);
  Ref<CEProbe> takenFromPart = parts->hub;

  // Twice, so that a part handle has to survive repeated reuse and not just the first one.
  for (int reuse = 0; reuse < 2; ++reuse) {
    scene().Recycle(go);
    go->SetActive(true);
  }
  EXPECT_FALSE(outside);
  EXPECT_FALSE(outsideHub);
  EXPECT_FALSE(takenFromPart);  // a Ref made from a part is an outside handle
  EXPECT_FALSE(parts->hubAsRef);
  EXPECT_EQ(parts->self.get(), go);
  EXPECT_EQ(parts->hub.get(), hub);
  ASSERT_EQ(parts->wheels.size(), 2u);
  EXPECT_EQ(parts->wheels[1].get(), go->transform().Find("rr"));
  ping.Invoke();
  // 1 means only the WhileExists listener ran, and ran once. 101 would mean the other one had
  // survived the pool.
  EXPECT_EQ(parts->clicks, 1);

  // A part that is really gone is gone for its holder too.
  PartRef<CEProbe> keep = parts->hub;
  // Destroy only marks the object, and the following Step removes it. Until then the handles need
  // not be empty.
  scene().Destroy(&hub->gameObject());
  client->Step(0.02f);
  EXPECT_FALSE(parts->hub);
  EXPECT_FALSE(keep);
  // Both listeners capture parts as a raw pointer, so after this Step their wrappers have to stop
  // the call before the body touches it.
  scene().Destroy(go);
  client->Step(0.02f);
  ping.Invoke();  // the owner is gone: the listener does nothing
}

TEST_F(ContentTest, ValidateRunsNoHookAndLeavesNothingBehind) {
  AddTemplate("CEGood", R"({"components": [{"type": "CEProbe"}, {"type": "CELinker", "target": "kid"}],
    "children": [{"id": "kid", "components": [{"type": "CEProbe"}]}]})");
  // The first probe is good and the second is not, so the build fails with a finished component
  // already in hand, which then has to be freed.
  AddTemplate("CEHalfBroken", R"({"components": [{"type": "CEProbe"}, {"type": "CEProbe", "value": "x"}]})");
  content->AddScene("CEScene", Json::parse(R"({"objects": [{"template": "CEGood"}, {"name": "solo", "components": [{"type": "CEProbe"}]}]})"));
  content->AddData("node", Json::parse(R"({"type": "CENode", "fields": {"weight": 3}})"));
  int hooks = CEProbe::hooks, alive = CEProbe::alive;
  // The size is compared later, since Validate reports through its list and must not add lines to
  // the client's log.
  size_t logLines = client->log().History().size();
  std::vector<ContentError> errors;
  EXPECT_FALSE(content->Validate(errors));
  // One fault gives one error, and the good template, scene and asset give none.
  ASSERT_EQ(errors.size(), 1u) << Joined(errors);
  EXPECT_NE(errors[0].ToString().find("CEHalfBroken"), std::string::npos);
  EXPECT_EQ(CEProbe::hooks, hooks);
  EXPECT_EQ(CEProbe::alive, alive);
  // Validate must leave the caller's current client as it found it.
  EXPECT_EQ(Client::currentOrNull(), client.get());
  EXPECT_EQ(scene().objectCount(), 0u);
  EXPECT_EQ(client->log().History().size(), logLines);
  // A second run with a fresh list must report the same text, so the first run cannot have left
  // anything that changes the result.
  std::vector<ContentError> again;
  content->Validate(again);
  EXPECT_EQ(Joined(again), Joined(errors));
}

}  // namespace
