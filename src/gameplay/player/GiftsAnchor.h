#pragma once
// The character's "Gifts" child: the place a viewer's gifts show and their
// zombies aim at. It has a network view of its own, so a zombie's hit arrives
// here; it is handed to the character, whose owner alone applies it.
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/net/Types.h"

namespace gameplay {

class PlayerController;

class GiftsAnchor : public engine::Component {
 public:
  engine::Ref<gameplay::PlayerController> player;
  static void Fields(engine::FieldTable<GiftsAnchor>& t);

  void Awake() override;
  void RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                      std::optional<std::string> nameWeaponKiller, const net::MessageInfo& info);
};

}  // namespace gameplay
