// Trigger volumes the owner's character walks through: water, explosions,
// weapon pickups, gang bosses, quest objects and markers.
#include <charconv>
#include <cmath>

#include "gameplay/MatchHost.h"
#include "gameplay/player/PlayerController.h"
#include "world/TakeWeapon.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "world/WeaponSpawnManager.h"

namespace gameplay {

void PlayerController::OnTriggerEnter(physics::Collider& other) {
  // Remote copies pass through triggers too; only the owner reacts.
  if (!isOwner()) return;
  engine::GameObject& go = other.gameObject();
  if (go.CompareTag("Water")) {
    // Drowning: the hit point is the body itself, so the death pushes nothing.
    view_->rpc(&PlayerController::RPC_TakeDamage, net::Target::All, transform().position(), 100.0f, std::nullopt,
               false, 1.0f, std::nullopt);
    view_->rpc(&PlayerController::InstSpray, net::Target::All);
  } else if (go.CompareTag("TutorialTrigger")) {
    // The tutorial chain comes with the tutorial; until then the trigger starts nothing.
  } else if (go.CompareTag("TakeWeapon")) {
    if (auto* pickup = go.GetComponent<world::TakeWeapon>()) PickUpWeapon(*pickup);
    else OnCompleteTQuest(0);
  } else if (go.CompareTag("Marker")) {
    OnCompleteTQuest(3);
    if (!go.destroyPending()) scene().Destroy(&go);
  } else if (go.CompareTag("Boss")) {
    OpenBossQuests(go.name());
  } else if (go.CompareTag("QuestObj")) {
    OnCompleteQuest("Take Objects");
    if (!go.destroyPending()) scene().Destroy(&go);
  }
}

void PlayerController::OnTriggerStay(physics::Collider& other) {
  if (!isOwner()) return;
  StayAtDoor(other);
  if (_inCar || _isFallExplosion || !other.gameObject().CompareTag("Explosion")) return;
  // A call to oneself runs at once: the knock-back is set before the next physics step asks again.
  view_->rpcTo(&PlayerController::RPC_TakeDamage, view_->controller(), other.gameObject().transform().position(),
               forceExplosion, std::nullopt, true, 2.0f, std::nullopt);
}

void PlayerController::OnTriggerExit(physics::Collider& other) {
  if (!isOwner()) return;
  engine::GameObject& go = other.gameObject();
  if ((go.name() == "door1" || go.name() == "door2") && GetCarButton) GetCarButton->gameObject().SetActive(false);
  // A pickup not taken is gone once the character walks off it; its ammunition stays taken.
  if (go.CompareTag("TakeWeapon") && !go.destroyPending()) scene().Destroy(&go);
  // Leaving a boss would hide its quest offers; there are none to hide until quests exist.
}

void PlayerController::InstSpray() {
  if (!sprayPref.empty()) scene().Instantiate(sprayPref.name, transform().position(), engine::QuatIdentity());
}

int PlayerController::BossGang(const std::string& bossName) {
  int gang = -1;
  const char* end = bossName.data() + bossName.size();
  auto [ptr, ec] = std::from_chars(bossName.data(), end, gang);
  if (ec != std::errc() || ptr != end || gang < 0 || gang > 2) return -1;
  return gang;
}

void PlayerController::OpenBossQuests(const std::string& bossName) {
  const int gang = BossGang(bossName);
  if (gang < 0) {
    engine::LogError("PlayerController: the boss '{0}' names no gang (0, 1 or 2); ignored", bossName);
    return;
  }
  // The gang's quest offers open here once quests exist.
}

void PlayerController::OnCompleteQuest(const std::string&) {
  // No quest manager in the match yet: nothing to advance.
}

void PlayerController::OnCompleteTQuest(int) {
  // No tutorial manager in the match yet: nothing to advance.
}

void PlayerController::PickUpWeapon(world::TakeWeapon& pickup) {
  if (!WeaponDataSO) return;
  const std::string id = pickup.weaponName();
  auto parsed = WeaponDataSO->Resolve(id);
  if (!parsed) {
    engine::LogError("PlayerController: the pickup '{0}' names no weapon ('{1}')", pickup.gameObject().name(), id);
    return;
  }
  const int c = parsed->category;
  data::WeaponSO* offered = WeaponDataSO->GetWeapon(c, parsed->weapon);
  data::WeaponCategory* category = WeaponDataSO->GetCategory(c);
  if (!offered || !category || c >= int(currentWeapon.size())) return;

  // The held melee weapon: category 0, the second index of currentWeapon[0]'s name.
  const std::string heldMeleeName = currentWeapon.empty() || !currentWeapon[0] ? std::string() : currentWeapon[0]->name;
  auto heldMeleeId = WeaponDataSO->Resolve(heldMeleeName);
  data::WeaponSO* heldMelee = heldMeleeId ? WeaponDataSO->GetWeapon(0, heldMeleeId->weapon) : nullptr;
  auto refreshDurability = [](data::WeaponSO* w) {
    if (w) w->weaponSettings.burningDurability = w->weaponSettings.durability;
  };
  world::WeaponSpawnManager* spawns = playerManager ? playerManager->WeaponRegistry() : nullptr;
  auto leaveList = [&] {
    if (spawns) spawns->TakeWeaponList.Remove(&pickup);
  };

  if (heldMeleeName == "0-0-0" && c == 0) {
    refreshDurability(offered);
    TakeWeapon(id, &pickup);
    leaveList();
    return;
  }
  engine::SpritePtr slot = currentWeapon[size_t(c)];
  if (!slot || slot->name == id) {
    if (c == 0) refreshDurability(heldMelee);
    TakeWeapon(id, &pickup);
    leaveList();
  } else {
    if (c == 0) {
      refreshDurability(heldMelee);
      if (selectedWeapon == 0 && heldMelee) SetAmmoText(std::to_string(heldMelee->weaponSettings.burningDurability));
    }
    if (engine::Button* button = pickup.changeWeaponButton.get()) {
      button->gameObject().SetActive(true);
      button->onClick.RemoveAllListeners();
      // The button belongs to the pickup; both are gone once the character walks off it.
      engine::Ref<world::TakeWeapon> pickupRef(&pickup);
      const bool melee = c == 0;
      const int weaponIndex = parsed->weapon;
      button->onClick.AddListener(*this, [this, pickupRef, id, melee, weaponIndex] {
        if (!pickupRef || !WeaponDataSO) return;
        if (melee)
          if (data::WeaponSO* w = WeaponDataSO->GetWeapon(0, weaponIndex))
            w->weaponSettings.burningDurability = w->weaponSettings.durability;
        TakeWeapon(id, pickupRef.get());
      });
    }
    leaveList();
  }

  category->burningAmmo += offered->weaponSettings.takeAmmoCount * 10;
  pickup._isAmmoTaked = true;
  if (selectedWeapon != 0 && c != 0) {
    engine::LogError("Показали Патроны, если это не 0");
    if (auto* sel = WeaponDataSO->GetCategory(selectedWeapon))
      SetAmmoText(std::to_string(sel->storedAmmo + sel->burningAmmo));
  }
  float db = 0;
  if (pickup.takeWeaponSound && shootSoundAS && audioMixer && audioMixer->GetFloat("SoundVolume", db))
    shootSoundAS->PlayOneShot(pickup.takeWeaponSound, std::pow(10.0f, db / 20.0f));
  OnCompleteTQuest(0);
}

}  // namespace gameplay
