#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/SaveTable.h"
#include "data/WeaponId.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Color.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"

namespace data {

// Combat tuning of one weapon; authored, never saved.
struct WeaponSettings {
  float scatterValue = 0;
  float maxDistance = 0;
  float timeBtwShots = 0;
  float damage = 0;
  bool _push = false;  // push scaled by distance
  float delayBefore = 0;
  int bulletCount = 0;
  bool isMelee = false;
  bool isAoE = false;
  float meleeRadius = 0.01f;
  float pushMultiplier = 1;
  int durability = 0;         // 0: never wears
  int burningDurability = 0;  // hits left in this match (run-time state)
  bool isRaycastShoot = true; // false fires rockets
  float rocketSpeed = 3;
  engine::AudioClipPtr shootSound;
  engine::AudioClipPtr hitSound;
  engine::AudioClipPtr destroySound;
  engine::AudioClipPtr blankShotSound;
  int takeAmmoCount = 0;      // a pickup adds ten times this to burningAmmo

  static void Fields(engine::FieldTable<WeaponSettings>& t);
};

struct SkinWeapon {
  engine::SpritePtr skinSprite;  // not saved; named with the skin's weapon identifier
  bool isPurchased = false;      // saved

  static void Fields(engine::FieldTable<SkinWeapon>& t);
};

// One weapon, a data asset of its own referenced by name from its category.
// Saved, in this order: skins, WeaponSkinPickedIndices, isPurchased (then
// "name" and "hideFlags").
class WeaponSO : public engine::DataAsset {
 public:
  std::string weaponName;  // begins with its category's digit
  WeaponSettings weaponSettings;
  std::vector<SkinWeapon> skins;
  int WeaponSkinPickedIndices = 0;  // the picked skin
  bool isPurchased = false;

  static void Fields(engine::FieldTable<WeaponSO>& t);
};

// Saved, in this order: weaponCategory, weapon, storedAmmo.
struct WeaponCategory {
  std::string weaponCategory;      // label
  std::vector<WeaponSO*> weapon;   // owned by the client's asset store
  int storedAmmo = 0;              // owned ammo, saved
  int burningAmmo = 0;             // picked up this match, spent first; memory only
  engine::SpritePtr bulletSprite;
  engine::Color colorCategory = engine::Color::White();

  static void Fields(engine::FieldTable<WeaponCategory>& t);
};

// Weapon categories (0 melee, 1 pistols, 2 automatic, 3 shotguns, 4 rockets),
// their weapons, skins, ammo and combat settings.
// Saved, in this order: WeaponsCategory, WeaponPickedIndices (then "name" and "hideFlags").
class WeaponDataSO : public engine::DataAsset {
 public:
  static constexpr const char* kAssetName = "WeaponData";

  std::vector<WeaponCategory> WeaponsCategory;
  std::vector<engine::SpritePtr> WeaponPicked;  // per category, the picked skin's sprite
  std::vector<int> WeaponPickedIndices;         // per category, the picked weapon

  // This client's weapon data (null, with a logged error, when the content lacks it).
  static WeaponDataSO* instance();

  // Bounded look-ups; null when an index is outside the lists. No log.
  WeaponCategory* GetCategory(int category);
  const WeaponCategory* GetCategory(int category) const;
  WeaponSO* GetWeapon(int category, int weapon) const;
  const SkinWeapon* GetSkin(int category, int weapon, int skin) const;

  // A weapon identifier checked against this asset: the text must have the
  // "c-w-s" form and every index must name an entry. Anything else (it may
  // come from the network) gives nothing and a logged error.
  std::optional<WeaponId> Resolve(std::string_view identifier) const;
  WeaponSO* FindWeapon(std::string_view identifier) const;
  const SkinWeapon* FindSkin(std::string_view identifier) const;

  // Only weapon 0 of category 0 owned; every weapon owns and picks skin 0.
  // Picks, sprites and ammo stay.
  void SetDefaultWeaponSettings();

  static void Fields(engine::FieldTable<WeaponDataSO>& t);
};

}  // namespace data
