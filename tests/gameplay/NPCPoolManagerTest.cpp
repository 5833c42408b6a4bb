// The master's pedestrian pool: who may put a pedestrian in, who may ask for one,
// and whose hand-out counts.
#include <gtest/gtest.h>

#include "PedestrianFixture.h"
#include "gameplay/pedestrians/NM_Link_Placer.h"
#include "gameplay/pedestrians/NPCPoolManager.h"
#include "world/NPCManager.h"

namespace pedtest {
namespace {

using gameplay::NPCPoolManager;

class PedestrianPool : public Pedestrians {
 protected:
  net::NetView* PoolView(int i) { return mc->scene(i).Find("NPCPool")->GetComponent<net::NetView>(); }
  void Send(int from, const char* method, std::vector<net::Value> args) {
    mc->With(from, [&] { PoolView(from)->rpc(method, net::Target::All, std::move(args)); });
    mc->Step(3);
  }
};

TEST_F(PedestrianPool, OwnersPutPedestriansInAndTheMasterHandsThemOutToWhoAsked) {
  Start(2);
  int ofA = Spawn(0, {2, 0, 2});
  int ofB = Spawn(1, {2, 0, -2});
  const int actorA = mc->net(0).localActor(), actorB = mc->net(1).localActor();
  ASSERT_TRUE(mc->net(0).isMaster());

  // Only a pedestrian's owner may put it in the pool.
  Send(1, "InPool", {int32_t(ofA)});
  EXPECT_TRUE(Copy(0, ofA)->gameObject().activeSelf());
  EXPECT_TRUE(LogHas(0, "NPCPoolManager: InPool of view " + std::to_string(ofA)));
  Send(1, "InPool", {int32_t(ofB)});
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Copy(i, ofB)->gameObject().activeSelf());
    EXPECT_EQ(Copy(i, ofB)->transform().parent(), &mc->scene(i).Find("Pooled")->transform());
  }
  ASSERT_TRUE(mc->RunUntil([&] { return Copy(0, ofB)->view()->owner() == actorA; }, 60)) << "the master keeps it";

  // A request for another player, or a hand-out from anyone but the master, is refused.
  Send(1, "FromPool", {int32_t(actorA), engine::Vec3(-3, 0, -3)});
  EXPECT_FALSE(Copy(0, ofB)->gameObject().activeSelf());
  EXPECT_TRUE(LogHas(0, "NPCPoolManager: FromPool for player"));
  Send(1, "ActiveNPC", {int32_t(ofB), engine::Vec3(-3, 0, -3)});
  EXPECT_FALSE(Copy(0, ofB)->gameObject().activeSelf());

  // B asks for itself: the master hands the first pooled pedestrian out on every phone, to B.
  Send(1, "FromPool", {int32_t(actorB), engine::Vec3(-3, 0, -3)});
  for (int i = 0; i < 2; ++i) {
    auto* n = Copy(i, ofB);
    EXPECT_TRUE(n->gameObject().activeSelf());
    EXPECT_EQ(n->transform().parent(), &mc->scene(i).Find("Active")->transform());
  }
  ASSERT_TRUE(mc->RunUntil([&] { return Copy(1, ofB)->view()->owner() == actorB; }, 60));
  EXPECT_LT(engine::Distance(Copy(1, ofB)->transform().position(), {-3, 0, -3}), 0.5f);
  // Once it is B's, only B's registry counts it.
  EXPECT_TRUE(mc->scene(1).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(Copy(1, ofB)));
  EXPECT_FALSE(mc->scene(0).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(Copy(0, ofB)));
}

TEST(NMLinkPlacer, KeepsItsSettingsAndCreatesNoLinkWhileTheGameRuns) {
  auto content = std::make_shared<engine::Content>(*testsupport::RepoContent());
  engine::Client client(engine::ClientOptions{"links", 1, "", "", content});
  engine::CurrentClientScope scope(client);
  auto* go = client.scene().CreateGameObject("Links");
  auto& placer = go->AddComponent<VelmoraTool::NM_Link_Placer>();
  EXPECT_EQ(placer.parent.get(), &go->transform()) << "its own object when left empty";
  EXPECT_FLOAT_EQ(placer.width, 3);
  EXPECT_EQ(placer.costModifier, -1);
  EXPECT_TRUE(placer.bidirectional);
  placer.startPos = {1, 2, 3};
  placer.ToggleCreateLinkMode();
  EXPECT_TRUE(placer.createLinkMode);
  EXPECT_EQ(placer.startPos, engine::Vec3(0.0f));
  placer.SetCreateLinkMode(false);
  EXPECT_FALSE(placer.createLinkMode);
  EXPECT_EQ(placer.CreateLink(), nullptr);
}

}  // namespace
}  // namespace pedtest
