#include "gameplay/PlayerMatchFixture.h"
#include "platform/net/Client.h"

namespace playertest {
namespace {

TEST_F(PlayerMatch, SpawnTransformIsAlwaysADistrictZeroWaypoint) {
  Start(1);
  auto* pm = mc->scene(0).FindObjectOfType<rooms::PlayerManager>();
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->playerController.get(), Own(0));
  EXPECT_EQ(mc->net(0).sendRate(), 5);
  EXPECT_EQ(mc->net(0).serializationRate(), 5);
  for (int i = 0; i < 50; ++i) {
    engine::Transform* t = mc->With(0, [&] { return pm->SpawnTransform(); });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent()->gameObject().name(), "Group0");
  }
}

TEST_F(PlayerMatch, APlayerLeavingTakesItsCharacterFromTheOthers) {
  Start(3);
  ASSERT_TRUE(mc->net(2).leaveRoom());
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(0).size() == 2 && Characters(1).size() == 2; }, 300));
  EXPECT_NE(Copy(0, 1), nullptr);
}

}  // namespace
}  // namespace playertest
