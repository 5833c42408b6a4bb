#pragma once
// Zombies on the small pedestrian scene: a few phones on the in-process hub,
// phone 0 the streamer whose gifts make the zombies.
#include <gtest/gtest.h>

#include <string>

#include "gameplay/PedestrianFixture.h"
#include "live/ZombieNPC.h"
#include "platform/nav/NavMeshAgent.h"

namespace zombietest {

class Zombies : public pedtest::Pedestrians {
 protected:
  // A zombie made by phone `owner` as a gift makes it (its target and views set on that phone only).
  int SpawnZombie(int owner, engine::Vec3 at, const char* templ = "ZombieNPC", float maxHealth = 110,
                  const std::string& viewer = "anna") {
    engine::GameObject* go =
        mc->With(owner, [&] { return mc->net(owner).instantiate(templ, at, engine::QuatIdentity()); });
    EXPECT_NE(go, nullptr);
    if (!go) return 0;
    auto* z = go->GetComponent<live::ZombieNPC>();
    engine::Transform* anchor = Character(owner, owner)->transform().Find("Gifts");
    EXPECT_NE(anchor, nullptr);
    z->target = &anchor->gameObject();
    z->targetView = anchor->gameObject().GetComponent<net::NetView>();
    z->health = z->maxHealth = maxHealth;
    go->SetName(viewer);
    int id = go->GetComponent<net::NetView>()->id();
    EXPECT_TRUE(mc->RunUntil([&] {
      for (int i = 0; i < mc->size(); ++i)
        if (!Zombie(i, id)) return false;
      return true;
    }, 120));
    return id;
  }
  live::ZombieNPC* Zombie(int i, int viewId) {
    net::NetView* v = mc->net(i).findView(viewId);
    return v && v->gameObject().activeInHierarchy() ? v->gameObject().GetComponent<live::ZombieNPC>() : nullptr;
  }
  int CharacterView(int owner) { return Character(owner, owner)->view()->id(); }
  // Phone `from` hits the zombie as a blow of its character does.
  void Hit(int from, int zombie, float damage, bool push = false, std::optional<int> attacker = std::nullopt) {
    mc->With(from, [&] {
      Zombie(from, zombie)->view()->rpc(
          "RPC_TakeDamage", net::Target::All,
          {engine::Vec3(0.0f), damage, net::Value(int32_t(attacker.value_or(CharacterView(from)))), push, 0.0f,
           std::string("0-0-0")});
    });
  }
};

}  // namespace zombietest
