/*
 * Pins down how the prefab pool hands objects out and takes them back: inactive on creation,
 * reused by template name, with component state kept. The fixture tests use one client and call
 * the pool directly, with a counting component showing which lifecycle calls ran. The last test
 * installs a pool in each of two networked clients and lets spawns and destroys travel between
 * them, so reuse is checked on the sending and the receiving side.
 */
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/net/NetView.h"
#include "platform/net/RegisterTypes.h"
#include "support/MultiClient.h"
#include "world/LocalPrefabPool.h"

using world::LocalPrefabPool;

namespace {

// Tells reuse from rebuilding: a fresh copy starts with zero counts, while a reused one keeps
// them. Nothing here writes kept, so a value a test puts there changes only if the object is
// replaced or reset.
struct Counter : engine::Component {
  int kept = 0;
  int enables = 0;
  int awakes = 0;
  void Awake() override { ++awakes; }
  void OnEnable() override { ++enables; }
};

std::shared_ptr<engine::Content> PoolContent() {
  engine::RegisterEngineTypes();
  net::RegisterTypes();
  // The name must match the "type" used in the templates below.
  engine::ComponentRegistry::Global().Register<Counter>("PoolCounter");
  auto c = std::make_shared<engine::Content>();
  c->AddTemplate("Ped", engine::Json::parse(R"({"name": "Ped", "components": [{"type": "NetView"}, {"type": "PoolCounter"}, {"type": "NetTransformView"}]})"));
  c->AddTemplate("Car", engine::Json::parse(R"({"name": "Car", "components": [{"type": "PoolCounter"}]})"));
  return c;
}

class LocalPrefabPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MultiClientOptions o;
    o.content = PoolContent();
    mc = std::make_unique<testsupport::MultiClient>(1, o);
    scope = std::make_unique<engine::CurrentClientScope>(mc->client(0));
    pool = std::make_unique<LocalPrefabPool>(mc->scene(0));
  }
  engine::Scene& scene() { return mc->scene(0); }
  // Declaration order matters: members are destroyed in reverse, so the pool goes first, then the
  // scope, and the client and its scene last.
  std::unique_ptr<testsupport::MultiClient> mc;
  std::unique_ptr<engine::CurrentClientScope> scope;
  std::unique_ptr<LocalPrefabPool> pool;
};

}  // namespace

TEST_F(LocalPrefabPoolTest, ADestroyedObjectComesBackInactiveAtTheNewPoseWithItsState) {
  engine::GameObject* a = pool->create("Ped", engine::Vec3(1, 0, 0), engine::QuatIdentity());
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_EQ(a->name(), "Ped");
  EXPECT_EQ(a->GetComponent<Counter>()->awakes, 0) << "nothing runs before the service activates it";
  a->SetActive(true);
  a->GetComponent<Counter>()->kept = 7;
  // Taken while the object is live. The pool must clear such references although the object itself
  // survives, or old holders would find themselves pointing at its next life.
  engine::Ref<engine::GameObject> old(a);
  pool->destroy(a);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_FALSE(old) << "references to the pooled object are gone";
  engine::GameObject* b = pool->create("Ped", engine::Vec3(5, 0, 2), engine::Euler(0, 90, 0));
  EXPECT_EQ(b, a);
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(b->transform().position(), engine::Vec3(5, 0, 2));
  b->SetActive(true);
  EXPECT_EQ(b->GetComponent<Counter>()->kept, 7);
  EXPECT_EQ(b->GetComponent<Counter>()->awakes, 1) << "enabled again, not created again";
  // The first activation made awakes 1 and enables 1; the second adds only an enable.
  EXPECT_EQ(b->GetComponent<Counter>()->enables, 2);
}

TEST_F(LocalPrefabPoolTest, DestroyingTwiceQueuesOnce) {
  engine::GameObject* a = pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity());
  pool->destroy(a);
  pool->destroy(a);
  EXPECT_EQ(pool->pool["Car"].size(), 1u);
  EXPECT_EQ(pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity()), a);
  // Had the object been queued twice, this second creation would return it again and two users
  // would share one object.
  EXPECT_NE(pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity()), a);
}

TEST_F(LocalPrefabPoolTest, ObjectsAreQueuedUnderTheirTemplateNotTheirCurrentName) {
  engine::GameObject* a = pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity());
  a->SetName("Car (wrecked)");
  pool->destroy(a);
  EXPECT_EQ(pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity()), a);
  // An object made in code, with a suffix the engine never adds, stays under that name.
  engine::GameObject* code = scene().CreateGameObject("Ped(Clone)");
  // Queued under its exact name, so a later request for "Ped" must not receive this object, which
  // lacks that template's components.
  pool->destroy(code);
  EXPECT_EQ(pool->pool["Ped(Clone)"].size(), 1u);
  EXPECT_NE(pool->create("Ped", engine::Vec3(0.0f), engine::QuatIdentity()), code);
}

TEST_F(LocalPrefabPoolTest, UnknownNamesAndDeadEntries) {
  // The last two resemble paths to the existing Ped template, yet must be refused like an unknown
  // name.
  for (const char* name : {"Nope", "../templates/Ped", "/Ped"}) {
    EXPECT_EQ(pool->create(name, engine::Vec3(0.0f), engine::QuatIdentity()), nullptr);
    EXPECT_TRUE(mc->client(0).log().Contains(std::string("Префаб с ID '") + name + "' не найден в папке Resources."));
  }
  engine::GameObject* a = pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity());
  pool->destroy(a);
  // The scene takes it down meanwhile: the next creation builds a new copy.
  scene().Destroy(a);
  // Gives the scene a frame to carry out the destruction before the pool is asked again.
  mc->Step();
  engine::GameObject* b = pool->create("Car", engine::Vec3(0.0f), engine::QuatIdentity());
  ASSERT_NE(b, nullptr);
  // The dead entry was dropped on the way, and the new copy is in use, so nothing is queued.
  EXPECT_TRUE(pool->pool["Car"].empty());
  pool->destroy(b);
  pool->ClearPool();
  EXPECT_TRUE(pool->pool.empty());
  mc->Step();
  EXPECT_EQ(scene().Find("Car"), nullptr);
}

TEST(LocalPrefabPoolNet, NetworkDestroysReturnObjectsToEachClientsPool) {
  testsupport::MultiClientOptions o;
  o.content = PoolContent();
  testsupport::MultiClient mc(2, o);
  ASSERT_TRUE(mc.StartRoom("r"));
  auto p0 = std::make_shared<LocalPrefabPool>(mc.scene(0));
  auto p1 = std::make_shared<LocalPrefabPool>(mc.scene(1));
  // Installed before the first spawn, so both the original and its remote copy go through a pool.
  mc.net(0).setPool(p0);
  mc.net(1).setPool(p1);
  auto spawn = [&] { return mc.With(0, [&] { return mc.net(0).instantiate("Ped", engine::Vec3(0.0f), engine::QuatIdentity()); }); };
  engine::GameObject* first = spawn();
  int id = first->GetComponent<net::NetView>()->id();
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id) != nullptr; }));
  engine::GameObject* remote = &mc.net(1).findView(id)->gameObject();
  mc.With(0, [&] { return mc.net(0).destroy(first); });
  // The destroy has to reach client 1 through the hub, so the test steps until that client's own
  // pool holds the object.
  ASSERT_TRUE(mc.RunUntil([&] { return p1->pool["Ped"].size() == 1; }));
  engine::GameObject* second = spawn();
  EXPECT_EQ(second, first);
  int id2 = second->GetComponent<net::NetView>()->id();
  // Without a new id, the wait below could be met by the object's first life.
  EXPECT_GT(id2, id) << "a reused object gets a new view id";
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id2) != nullptr; }));
  EXPECT_EQ(&mc.net(1).findView(id2)->gameObject(), remote);
  EXPECT_TRUE(remote->activeSelf());
  EXPECT_EQ(remote->GetComponent<Counter>()->awakes, 1);
  // Its transform is followed again in its second life.
  second->transform().SetPosition(engine::Vec3(4, 0, 4));
  ASSERT_TRUE(mc.RunUntil([&] { return engine::Distance(remote->transform().position(), engine::Vec3(4, 0, 4)) < 1e-3f; }));
  // Detaches the pools while the clients and their scenes still exist.
  mc.net(0).setPool(nullptr);
  mc.net(1).setPool(nullptr);
}
