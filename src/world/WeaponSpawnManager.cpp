/*
 * Binds the weapon pickup settings to their field names, flattens the spots of every set into one
 * list of positions, and on Awake logs gaps in those settings without repairing them.
 */
#include "world/WeaponSpawnManager.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace world {

void WeaponSpawnManager::Fields(engine::FieldTable<WeaponSpawnManager>& t) {
  t.field("weaponData", &WeaponSpawnManager::weaponData)
      .field("weaponSpawnPoint", &WeaponSpawnManager::weaponSpawnPoint)
      .field("colorBGWeapon", &WeaponSpawnManager::colorBGWeapon);
}

std::vector<engine::Vec3> WeaponSpawnManager::AllSpots() const {
  std::vector<engine::Vec3> out;
  for (auto& set : weaponSpawnPoint)
    for (auto& p : set.Positions()) out.push_back(p);
  return out;
}

void WeaponSpawnManager::Awake() {
  const std::string& me = gameObject().name();
  for (size_t s = 0; s < weaponSpawnPoint.size(); ++s) {
    auto& spots = weaponSpawnPoint[s].spawnPointTransform;
    for (size_t i = 0; i < spots.size(); ++i)
      if (!spots[i])
        engine::LogWarning("WeaponSpawnManager '{0}': weaponSpawnPoint[{1}].spawnPointTransform[{2}] is missing; it is skipped",
                           me, s, i);
  }
  // Without weaponData there is no category count to compare with, so the check is skipped. Three
  // colours for four categories give a warning; spare colours give none.
  if (weaponData && colorBGWeapon.size() < weaponData->WeaponsCategory.size())
    engine::LogWarning("WeaponSpawnManager '{0}': colorBGWeapon has {1} colours for {2} weapon categories", me,
                       colorBGWeapon.size(), weaponData->WeaponsCategory.size());
}

}  // namespace world
