/*
 * Tests how a character takes a weapon lying in the world, from stepping on it to the kill it
 * leads to. Lay builds a pickup on one phone, StandAt moves that phone's character onto it and
 * steps the match so contact is noticed, and Held reads what a copy of the character carries.
 * Because a pickup is laid per phone while hands are shared, the tests compare the owner's
 * character with its copy on the other phone.
 */
#include <string>
#include <vector>

#include "PlayerMatchFixture.h"
#include "world/TakeWeapon.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "rooms/KillFeedManager.h"
#include "rooms/PlayerStatsHandler.h"
#include "world/WeaponSpawnManager.h"

namespace playertest {
namespace {

using gameplay::PlayerController;
using world::TakeWeapon;

class Pickups : public PlayerMatch {
 protected:
  // A local pickup of weapon `id` on client i, as the world spawner lays them.
  engine::Ref<TakeWeapon> Lay(int i, const std::string& id, engine::Vec3 at) {
    // With makes client i the current one while the lambda runs, so the objects are created in
    // that phone's scene.
    return mc->With(i, [&] {
      engine::Scene& s = mc->scene(i);
      engine::GameObject* go = s.Instantiate("WeaponPickup", at, engine::QuatIdentity());
      EXPECT_NE(go, nullptr);
      auto* tw = go->GetComponent<TakeWeapon>();
      auto* weapons = Own(i)->WeaponDataSO;
      auto wid = weapons->Resolve(id);
      tw->weaponSprite->sprite = weapons->GetSkin(wid->category, wid->weapon, 0)->skinSprite;
      // CountWeapons is checked against this list, so a pickup laid by hand has to be entered here
      // as well.
      if (auto* spawns = s.FindObjectOfType<world::WeaponSpawnManager>()) spawns->TakeWeaponList.Add(tw);
      // A Ref tests false once its object is destroyed, which lets the tests ask whether the
      // pickup is gone without touching a dangling pointer.
      return engine::Ref<TakeWeapon>(tw);
    });
  }
  world::WeaponSpawnManager* Spawns(int i) { return mc->scene(i).FindObjectOfType<world::WeaponSpawnManager>(); }
  void Hold(int i, const std::string& id) {
    mc->With(i, [&] { Own(i)->TakeWeapon(id, nullptr); });
    mc->Step(3);
  }
  static std::string Held(PlayerController* pc, int category) {
    auto& w = pc->currentWeapon;
    // The size check comes first, so a category beyond the list or an empty slot gives an empty
    // string. A negative category becomes a huge size_t and fails the same check.
    return size_t(category) < w.size() && w[size_t(category)] ? w[size_t(category)]->name : std::string();
  }
  void StandAt(int i, engine::Vec3 p) {
    Own(i)->transform().SetPosition(p);
    mc->Step(3);
  }
};

struct PickupCase {
  const char* name;
  const char* held;  // taken before the pickup ("" nothing)
  const char* pickup;
  bool taken;
  int ammoGain;  // match ammunition of the pickup's category
};

TEST_F(Pickups, WalkingOntoAPickupTakesItOrOffersTheSwap) {
  const PickupCase cases[] = {
      {"bare hands take a melee weapon, without ammunition", "", "0-1-0", true, 0},
      {"an empty slot takes the gun and its ammunition", "", "1-0-0", true, 20},
      {"the same gun again adds its ammunition", "1-0-0", "1-0-0", true, 20},
      {"another gun in the slot waits for the swap button", "1-1-0", "1-0-0", false, 20},
  };
  for (const PickupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(2);
    if (*c.held) Hold(0, c.held);
    PlayerController* pc = Own(0);
    auto* weapons = pc->WeaponDataSO;
    auto wid = weapons->Resolve(c.pickup);
    int category = wid->category;
    // Read after Hold, so ammunition that came with the earlier weapon is not counted as gain from
    // this pickup.
    int ammoBefore = weapons->GetCategory(category)->burningAmmo;
    // Three units away from the character, so the pickup can be laid and counted before StandAt
    // brings the two together.
    engine::Vec3 spot = pc->transform().position() + engine::Vec3(0, 0, 3);
    engine::Ref<TakeWeapon> pickup = Lay(0, c.pickup, spot);
    ASSERT_EQ(Spawns(0)->CountWeapons(), 1);

    StandAt(0, spot);
    EXPECT_EQ(weapons->GetCategory(category)->burningAmmo - ammoBefore, c.ammoGain);
    EXPECT_EQ(Spawns(0)->CountWeapons(), 0) << "the pickup leaves the list either way";
    mc->Step(3);
    // Compares two truths: with taken false the slot must not hold the pickup's weapon yet. In the
    // last case it still holds 1-1-0, although the 20 rounds for 1-0-0 were already added.
    EXPECT_EQ(Held(pc, category) == c.pickup, c.taken);
    EXPECT_EQ(Held(Copy(1, 0), category) == c.pickup, c.taken) << "the other phone sees the same hands";
    if (c.taken) {
      EXPECT_FALSE(pickup) << "a taken pickup is gone";
      if (category == 0) {
        auto& s = weapons->GetWeapon(0, wid->weapon)->weaponSettings;
        EXPECT_EQ(s.burningDurability, s.durability);
      }
      // The rest of the loop is the swap, which applies only to a pickup still lying there with
      // its button shown.
      continue;
    }
    ASSERT_TRUE(pickup);
    EXPECT_TRUE(pickup->_isAmmoTaked);
    engine::Button* swap = pickup->changeWeaponButton.get();
    ASSERT_NE(swap, nullptr);
    EXPECT_TRUE(swap->gameObject().activeSelf());
    mc->With(0, [&] { swap->onClick.Invoke(); });
    mc->Step(3);
    EXPECT_EQ(Held(pc, category), c.pickup);
    EXPECT_EQ(Held(Copy(1, 0), category), c.pickup);
    EXPECT_FALSE(pickup);
  }
}

TEST_F(Pickups, WalkingOffRemovesThePickupOnlyOnThisPhoneAndRemoteCopiesTakeNothing) {
  Start(2);
  Hold(0, "1-1-0");
  PlayerController* pc = Own(0);
  engine::Vec3 spot = pc->transform().position() + engine::Vec3(0, 0, 3);
  engine::Ref<TakeWeapon> mine = Lay(0, "1-0-0", spot);
  // Same spot, different scene: phone 1's pickup can be reached there only by phone 0's copied
  // character, since phone 1's own character is not moved onto it.
  engine::Ref<TakeWeapon> theirs = Lay(1, "1-0-0", spot);  // the other phone's own copy of the spot
  StandAt(0, spot);
  ASSERT_TRUE(mine) << "the swap waits for the button";
  mc->RunFor(0.5f);  // the other phone's copy of the character arrives on its pickup
  StandAt(0, spot + engine::Vec3(0, 0, 3));
  mc->RunFor(0.5f);
  EXPECT_FALSE(mine) << "walked off: gone";
  EXPECT_EQ(Held(pc, 1), "1-1-0");
  EXPECT_TRUE(theirs) << "a remote copy passing over a pickup does not take it";
  EXPECT_EQ(Held(Own(1), 1), "");
}

TEST_F(Pickups, APickupNamingNoWeaponIsLoggedAndIgnored) {
  Start(1);
  PlayerController* pc = Own(0);
  engine::Vec3 spot = pc->transform().position() + engine::Vec3(0, 0, 3);
  engine::Ref<TakeWeapon> pickup = Lay(0, "1-0-0", spot);
  auto tex = std::make_shared<engine::Texture2D>(4, 4);
  // The pickup's weapon is told by its sprite's name, so a sprite named 9-9-9 is enough to make it
  // name nothing.
  pickup->weaponSprite->sprite = engine::Sprite::Create(tex, {0, 0, 4, 4}, {0.5f, 0.5f}, 100.0f, "9-9-9");
  StandAt(0, spot);
  EXPECT_EQ(mc->client(0).log().CountContaining("names no weapon ('9-9-9')"), 1u);
  EXPECT_EQ(Held(pc, 1), "");
}

TEST_F(Pickups, APistolFromAPickupHurtsAndKillsOnEveryCopy) {
  Start(2);
  PlayerController* victim = Own(0);
  PlayerController* shooter = Own(1);
  StandAt(0, {0, 0, 5});
  StandAt(1, {3, 0, 5});
  // Laid 0.2 from where the shooter already stands, so a few steps are enough for it to be taken
  // and no StandAt follows.
  engine::Ref<TakeWeapon> pickup = Lay(1, "1-0-0", {3, 0, 5.2f});
  mc->Step(3);
  ASSERT_FALSE(pickup);
  mc->With(1, [&] { shooter->WeaponPick(1); });
  ASSERT_EQ(shooter->SelectedWeaponName(), "1-0-0");
  shooter->joystickCorpus->SetInput(-1, 0);  // aim at the victim, past the firing threshold
  mc->RunFor(0.3f);
  EXPECT_LT(victim->health, 100);
  ASSERT_TRUE(mc->RunUntil([&] { return victim->_isDead; }, 1200));
  shooter->joystickCorpus->SetInput(0, 0);
  mc->Step(5);
  for (int i = 0; i < 2; ++i) {
    auto rows = FeedRows(i);
    ASSERT_EQ(rows.size(), 1u) << i;
    EXPECT_EQ(rows[0].killerName, "P1");
    EXPECT_EQ(rows[0].weaponSpriteName, "1-0-0") << "the killer's held weapon names the kill";
  }
  EXPECT_EQ(shooter->GetComponent<rooms::PlayerStatsHandler>()->kills, 1);
  // Shots and hits are heard on the victim's phone, from the shooter's copy there.
  int shots = 0, hits = 0;
  for (auto& p : Copy(0, 1)->shootSoundAS->played()) {
    // Adding a bool counts the matching clips, as true adds 1.
    shots += p.clip == "Pistol_Shot";
    hits += p.clip == "Bullet_Hit";
  }
  EXPECT_GT(shots, 0);
  EXPECT_GT(hits, 0);
}

}  // namespace
}  // namespace playertest
