/*
 * Receives damage calls on this object's own network view and passes them to the linked character
 * with the message info unchanged, so the character still sees who sent the hit.
 */
#include "gameplay/player/GiftsAnchor.h"

#include "gameplay/player/PlayerController.h"
#include "platform/engine/Log.h"
#include "platform/net/NetView.h"

namespace gameplay {

void GiftsAnchor::Fields(engine::FieldTable<GiftsAnchor>& t) { t.field("player", &GiftsAnchor::player); }

void GiftsAnchor::Awake() {
  auto* v = GetComponent<net::NetView>();
  if (!v) {
    engine::LogError("GiftsAnchor '{0}' has no NetView", name());
    return;
  }
  v->registerRpc("RPC_TakeDamage", this, &GiftsAnchor::RPC_TakeDamage);
}

void GiftsAnchor::RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push,
                                 float pushMultiplier, std::optional<std::string> nameWeaponKiller,
                                 const net::MessageInfo& info) {
  if (!player) {
    engine::LogError("GiftsAnchor '{0}': no character to hand the hit to", name());
    return;
  }
  // A direct call and not a second RPC: each client that received the hit runs it on its own copy
  // of the character.
  player->RPC_TakeDamage(hit, damage, id, _push, pushMultiplier, std::move(nameWeaponKiller), info);
}

}  // namespace gameplay
