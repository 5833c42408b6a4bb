/*
 * Binds the pickup's fields by name and derives the weapon's identifier from its sprite, so no
 * separate identifier is stored.
 */
#include "world/TakeWeapon.h"

namespace world {

void TakeWeapon::Fields(engine::FieldTable<TakeWeapon>& t) {
  t.field("weaponSprite", &TakeWeapon::weaponSprite)
      .field("weaponBackgroundSprite", &TakeWeapon::weaponBackgroundSprite)
      .field("changeWeaponButton", &TakeWeapon::changeWeaponButton)
      .field("takeWeaponSound", &TakeWeapon::takeWeaponSound)
      .field("_isAmmoTaked", &TakeWeapon::_isAmmoTaked);
}

std::string TakeWeapon::weaponName() const {
  // The renderer is tested before its sprite, since either may be missing.
  return weaponSprite && weaponSprite->sprite ? weaponSprite->sprite->name : std::string();
}

}  // namespace world
