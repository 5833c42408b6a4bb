// Zombies between two game processes' phones over a roomserver process.
#include <gtest/gtest.h>

#include "gameplay/PedestrianFixture.h"
#include "live/ZombieNPC.h"
#include "support/RoomServerProcess.h"
#include "support/UdpPhones.h"
#include "world/LocalPrefabPool.h"

namespace {

// Runs one simulated phone per game process against the room server on the given port, with the
// pedestrian test content loaded.
struct Phones : testsupport::UdpPhones {
  explicit Phones(int port) : testsupport::UdpPhones(pedtest::PedContent(), port) {}
  // Searches phone i's scene for the character whose view belongs to phone owner's actor, so
  // Character(a, b) is a's copy of b's character. Null until that copy has spawned.
  gameplay::PlayerController* Character(int i, int owner) {
    for (auto* pc : scene(i).FindObjectsOfType<gameplay::PlayerController>())
      if (pc->view() && pc->view()->owner() == net(owner).localActor()) return pc;
    return nullptr;
  }
  // A network id is shared by all copies of an object, so the id taken on phone a finds the same
  // zombie on phone b. Null until the spawn has arrived there.
  live::ZombieNPC* Zombie(int i, int id) {
    net::NetView* v = net(i).findView(id);
    return v ? v->gameObject().GetComponent<live::ZombieNPC>() : nullptr;
  }
};

TEST(ZombieUdp, AHitFromTheOtherProcessTurnsTheZombieAndItsOwnerAloneHitsBack) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  Phones u(port);
  int a = u.Add(), b = u.Add();
  ASSERT_TRUE(u.EnterRoom(a, true, "live", "PedTestScene"));
  u.net(a).setPool(std::make_shared<world::LocalPrefabPool>(u.scene(a)));
  ASSERT_TRUE(u.EnterRoom(b, false, "live", "PedTestScene"));
  u.net(b).setPool(std::make_shared<world::LocalPrefabPool>(u.scene(b)));
  ASSERT_TRUE(u.Until([&] { return u.Character(a, b) && u.Character(b, a) && u.Character(a, a) && u.Character(b, b); }, 10));

  live::ZombieNPC* z = nullptr;
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    engine::GameObject* go = u.net(a).instantiate("ZombieNPC", {2, 0, -2}, engine::QuatIdentity());
    ASSERT_NE(go, nullptr);
    z = go->GetComponent<live::ZombieNPC>();
    engine::Transform* anchor = u.Character(a, a)->transform().Find("Gifts");
    // The zombie starts out aimed at a's own character, so a later switch to b's character can
    // come from nothing but the hit.
    z->target = &anchor->gameObject();
    z->targetView = anchor->gameObject().GetComponent<net::NetView>();
    // 110 leaves the zombie alive through both hits: 110 - 20 = 90, then 90 - 5 = 85.
    z->health = z->maxHealth = 110;
  }
  int id = z->view()->id();
  ASSERT_TRUE(u.Until([&] { return u.Zombie(b, id) != nullptr; }));

  int bCharacter = u.Character(b, b)->view()->id();
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(b)));
    u.Zombie(b, id)->view()->rpc("RPC_TakeDamage", net::Target::All,
                                 {engine::Vec3(0.0f), 20.0f, net::Value(int32_t(bCharacter)), false, 0.0f,
                                  std::string("0-0-0")});
  }
  // z is the copy on phone a, so this waits for b's call to cross the server.
  ASSERT_TRUE(u.Until([&] { return z->health == 90; }));
  EXPECT_EQ(z->target.get(), &u.Character(a, b)->gameObject());

  // Both copies play the attack; the blow lands once, from the owner's.
  float before = u.Character(b, b)->health;
  for (int i : {a, b}) {
    engine::CurrentClientScope scope(u.runtime.client(size_t(i)));
    u.Zombie(i, id)->Attack();
  }
  ASSERT_TRUE(u.Until([&] { return u.Character(b, b)->health < before; }));
  // The condition is never true, so the phones keep running until the 0.5 limit, giving a second
  // blow time to arrive before the exact check.
  u.Until([] { return false; }, 0.5);
  // One blow costs 10; if both copies had dealt damage, the loss would be 20.
  EXPECT_FLOAT_EQ(u.Character(b, b)->health, before - 10);

  // Phone b names phone a's character: the damage lands, the target stays.
  int aCharacter = u.Character(a, a)->view()->id();
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(b)));
    u.Zombie(b, id)->view()->rpc("RPC_TakeDamage", net::Target::All,
                                 {engine::Vec3(0.0f), 5.0f, net::Value(int32_t(aCharacter)), false, 0.0f, net::Value()});
  }
  ASSERT_TRUE(u.Until([&] { return z->health == 85; }));
  EXPECT_EQ(z->target.get(), &u.Character(a, b)->gameObject());
}

}  // namespace
