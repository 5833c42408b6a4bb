// Trigger volumes the owner's character walks through: weapon pickups.
#include <cmath>

#include "gameplay/MatchHost.h"
#include "gameplay/player/PlayerController.h"
#include "world/TakeWeapon.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "world/WeaponSpawnManager.h"

namespace gameplay {

void PlayerController::OnTriggerEnter(physics::Collider& other) {
  // Remote copies pass through triggers too; only the owner reacts.
  if (!isOwner()) return;
  engine::GameObject& go = other.gameObject();
  if (go.CompareTag("TakeWeapon")) {
    if (auto* pickup = go.GetComponent<world::TakeWeapon>()) PickUpWeapon(*pickup);
  }
}

void PlayerController::OnTriggerExit(physics::Collider& other) {
  if (!isOwner()) return;
  engine::GameObject& go = other.gameObject();
  if ((go.name() == "door1" || go.name() == "door2") && GetCarButton) GetCarButton->gameObject().SetActive(false);
  // A pickup not taken is gone once the character walks off it; its ammunition stays taken.
  if (go.CompareTag("TakeWeapon") && !go.destroyPending()) scene().Destroy(&go);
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
}

}  // namespace gameplay
