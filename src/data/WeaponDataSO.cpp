/*
 * Binds the weapon data's fields to their stored names and answers look-ups by index or by text
 * identifier. The look-ups build on each other: GetSkin goes through GetWeapon, which goes through
 * GetCategory, so each level checks its own index and passes a null on. Resolve parses a text with
 * WeaponId::TryParse and then proves the indices with GetSkin; FindWeapon and FindSkin start from
 * Resolve and share its logged errors. SetDefaultWeaponSettings changes the same objects the
 * look-ups hand out, without resizing a list, so pointers held by callers stay valid and see the
 * new values.
 */
#include "data/WeaponDataSO.h"

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace data {

// No entry here carries engine::Saved, so run-time changes such as burningDurability stay out of
// the save too.
void WeaponSettings::Fields(engine::FieldTable<WeaponSettings>& t) {
  t.field("scatterValue", &WeaponSettings::scatterValue)
      .field("maxDistance", &WeaponSettings::maxDistance)
      .field("timeBtwShots", &WeaponSettings::timeBtwShots)
      .field("damage", &WeaponSettings::damage)
      .field("_push", &WeaponSettings::_push)
      .field("delayBefore", &WeaponSettings::delayBefore)
      .field("bulletCount", &WeaponSettings::bulletCount)
      .field("isMelee", &WeaponSettings::isMelee)
      .field("isAoE", &WeaponSettings::isAoE)
      .field("meleeRadius", &WeaponSettings::meleeRadius)
      .field("pushMultiplier", &WeaponSettings::pushMultiplier)
      .field("durability", &WeaponSettings::durability)
      .field("burningDurability", &WeaponSettings::burningDurability)
      .field("isRaycastShoot", &WeaponSettings::isRaycastShoot)
      .field("rocketSpeed", &WeaponSettings::rocketSpeed)
      .field("shootSound", &WeaponSettings::shootSound)
      .field("hitSound", &WeaponSettings::hitSound)
      .field("destroySound", &WeaponSettings::destroySound)
      .field("blankShotSound", &WeaponSettings::blankShotSound)
      .field("takeAmmoCount", &WeaponSettings::takeAmmoCount);
}

void SkinWeapon::Fields(engine::FieldTable<SkinWeapon>& t) {
  t.field("skinSprite", &SkinWeapon::skinSprite).field("isPurchased", &SkinWeapon::isPurchased, engine::Saved);
}

void WeaponSO::Fields(engine::FieldTable<WeaponSO>& t) {
  t.field("weaponName", &WeaponSO::weaponName)
      .field("weaponSettings", &WeaponSO::weaponSettings)
      .field("skins", &WeaponSO::skins, engine::Saved)
      .field("WeaponSkinPickedIndices", &WeaponSO::WeaponSkinPickedIndices, engine::Saved)
      .field("isPurchased", &WeaponSO::isPurchased, engine::Saved);
}

void WeaponCategory::Fields(engine::FieldTable<WeaponCategory>& t) {
  t.field("weaponCategory", &WeaponCategory::weaponCategory, engine::Saved)
      .field("weapon", &WeaponCategory::weapon, engine::Saved)
      .field("storedAmmo", &WeaponCategory::storedAmmo, engine::Saved)
      .field("burningAmmo", &WeaponCategory::burningAmmo)
      .field("bulletSprite", &WeaponCategory::bulletSprite)
      .field("colorCategory", &WeaponCategory::colorCategory);
}

// Asks for the current client at each call and keeps no pointer, so the result follows whichever
// client is current.
WeaponDataSO* WeaponDataSO::instance() {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) {
    engine::LogError("WeaponDataSO: no client is current");
    return nullptr;
  }
  return c->assets().Get<WeaponDataSO>(kAssetName);
}

// The pointer aims into the vector and lasts until WeaponsCategory is resized or replaced.
WeaponCategory* WeaponDataSO::GetCategory(int category) {
  if (category < 0 || size_t(category) >= WeaponsCategory.size()) return nullptr;
  return &WeaponsCategory[size_t(category)];
}

const WeaponCategory* WeaponDataSO::GetCategory(int category) const {
  if (category < 0 || size_t(category) >= WeaponsCategory.size()) return nullptr;
  return &WeaponsCategory[size_t(category)];
}

// Null also comes back for a valid index whose slot holds no weapon, so callers test the result
// even for known indices.
WeaponSO* WeaponDataSO::GetWeapon(int category, int weapon) const {
  const WeaponCategory* c = GetCategory(category);
  if (!c || weapon < 0 || size_t(weapon) >= c->weapon.size()) return nullptr;
  return c->weapon[size_t(weapon)];
}

const SkinWeapon* WeaponDataSO::GetSkin(int category, int weapon, int skin) const {
  const WeaponSO* w = GetWeapon(category, weapon);
  if (!w || skin < 0 || size_t(skin) >= w->skins.size()) return nullptr;
  return &w->skins[size_t(skin)];
}

std::optional<WeaponId> WeaponDataSO::Resolve(std::string_view identifier) const {
  auto id = WeaponId::TryParse(identifier);
  if (!id) {
    // The raw text may hold anything, so only its excerpt is logged; below, the parsed id is plain
    // digits and can be printed whole.
    engine::LogError("Weapon identifier '{0}' is malformed", WeaponId::Excerpt(identifier));
    return std::nullopt;
  }
  // GetSkin walks all three levels, so this one test covers every index. "1-0-7" parses, but if
  // that weapon has three skins, 7 is outside 0 to 2 and nothing is returned.
  if (!GetSkin(id->category, id->weapon, id->skin)) {
    engine::LogError("Weapon identifier '{0}' names no weapon skin of '{1}'", id->ToString(), name);
    return std::nullopt;
  }
  return id;
}

WeaponSO* WeaponDataSO::FindWeapon(std::string_view identifier) const {
  auto id = Resolve(identifier);
  return id ? GetWeapon(id->category, id->weapon) : nullptr;
}

const SkinWeapon* WeaponDataSO::FindSkin(std::string_view identifier) const {
  auto id = Resolve(identifier);
  return id ? GetSkin(id->category, id->weapon, id->skin) : nullptr;
}

void WeaponDataSO::SetDefaultWeaponSettings() {
  for (size_t c = 0; c < WeaponsCategory.size(); ++c) {
    auto& list = WeaponsCategory[c].weapon;
    for (size_t w = 0; w < list.size(); ++w) {
      WeaponSO* weapon = list[w];
      if (!weapon) continue;
      weapon->isPurchased = c == 0 && w == 0;
      // Skin 0 is marked owned even on weapons not owned, so the pick of 0 set below always
      // matches an owned skin.
      for (size_t s = 0; s < weapon->skins.size(); ++s) weapon->skins[s].isPurchased = s == 0;
      weapon->WeaponSkinPickedIndices = 0;
    }
  }
  engine::LogMessage("Дефолтные настройки оружия установлены.");
}

void WeaponDataSO::Fields(engine::FieldTable<WeaponDataSO>& t) {
  t.field("WeaponsCategory", &WeaponDataSO::WeaponsCategory, engine::Saved)
      .field("WeaponPicked", &WeaponDataSO::WeaponPicked)
      .field("WeaponPickedIndices", &WeaponDataSO::WeaponPickedIndices, engine::Saved);
}

}  // namespace data
