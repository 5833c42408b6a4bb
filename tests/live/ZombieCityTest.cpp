#include <gtest/gtest.h>

#include "gameplay/CityMatchFixture.h"
#include "live/ZombieNPC.h"
#include "platform/net/NetView.h"

namespace {

class ZombieCity : public citytest::CityMatch {};

// On the shipped city with the shipped templates: a zombie made at the
// streamer's "Gifts" anchor walks up to it and hits it on its attack clip, on
// the streamer's phone only, and the hits land on the streamer's character.
TEST_F(ZombieCity, AGiftsZombieChasesTheStreamerAndHitsItThroughItsAttackClip) {
  Start(2);
  gameplay::PlayerController* streamer = Own(0);
  engine::Transform* anchor = streamer->transform().Find("Gifts");
  ASSERT_NE(anchor, nullptr);
  engine::Vec3 at = anchor->position() + engine::Vec3(1.5f, 0, 0);
  engine::GameObject* go = mc->With(0, [&] { return mc->net(0).instantiate("BigZombieNPC", at, engine::QuatIdentity()); });
  ASSERT_NE(go, nullptr);
  auto* z = go->GetComponent<live::ZombieNPC>();
  z->target = &anchor->gameObject();
  z->targetView = anchor->gameObject().GetComponent<net::NetView>();
  int id = z->view()->id();
  float before = streamer->health;
  ASSERT_TRUE(mc->RunUntil([&] { return streamer->health < before; }, 600));
  EXPECT_GE(z->attacksSent(), 1);
  net::NetView* copy = mc->net(1).findView(id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->gameObject().GetComponent<live::ZombieNPC>()->attacksSent(), 0);
  EXPECT_FLOAT_EQ(before - streamer->health, 10.0f * float(z->attacksSent()));
}

}  // namespace
