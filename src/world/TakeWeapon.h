#pragma once
// A weapon lying in the world, waiting to be picked up. Its sprite's name is
// the weapon identifier.
#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"

namespace world {

class TakeWeapon : public engine::Component {
 public:
  engine::Ref<engine::SpriteRenderer> weaponSprite;
  engine::Ref<engine::SpriteRenderer> weaponBackgroundSprite;
  engine::Ref<engine::Button> changeWeaponButton;
  engine::AudioClipPtr takeWeaponSound;
  bool _isAmmoTaked = false;
  static void Fields(engine::FieldTable<TakeWeapon>& t);
  // The identifier of the weapon offered ("" without a sprite).
  std::string weaponName() const;
};

}  // namespace world
