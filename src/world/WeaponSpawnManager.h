#pragma once
#include <vector>

#include "data/WeaponDataSO.h"
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/RefList.h"
#include "world/TakeWeapon.h"
#include "world/WeaponSpawnPoint.h"

namespace world {

// Weapon pickup data and the pickups present on this client.
class WeaponSpawnManager : public engine::Component {
 public:
  data::WeaponDataSO* weaponData = nullptr;
  std::vector<WeaponSpawnPoint> weaponSpawnPoint;
  std::vector<engine::Color> colorBGWeapon;  // a pickup's background, by weapon category
  engine::RefList<TakeWeapon> TakeWeaponList;

  int CountWeapons() const { return TakeWeaponList.Count(); }
  // Every spot of every set, in array order; missing spots are skipped.
  std::vector<engine::Vec3> AllSpots() const;

  // Warns, naming the object, about missing spots and too few background colours.
  void Awake() override;

  static void Fields(engine::FieldTable<WeaponSpawnManager>& t);
};

}  // namespace world
