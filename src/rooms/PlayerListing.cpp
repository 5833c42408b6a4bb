/*
 * Rebuilds the whole list on each update instead of patching single rows. Old rows are destroyed
 * first, so an update that comes before the delayed first listing leaves no duplicates.
 */
#include "rooms/PlayerListing.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"

namespace rooms {

void PlayerListing::Start() { StartRoutine(FirstListing()); }

engine::Routine PlayerListing::FirstListing() {
  co_await engine::Wait(0.5f);
  UpdatePlayerListing();
}

void PlayerListing::UpdatePlayerListing() {
  for (auto& row : playerItemList)
    if (row) scene().Destroy(&row->gameObject());
  playerItemList.clear();
  // Checked after the old rows are gone: outside a room the list ends up empty.
  const net::Room* room = net::Client::For(client()).room();
  if (!room) return;
  engine::LogMessage("Total players in room: {0}", room->activeCount());
  for (const net::Player& p : room->players) {
    if (p.inactive) continue;  // a dropped seat kept for a rejoin is not in the game now
    engine::LogMessage("Creating listing for player: {0}", p.nickname);
    engine::GameObject* go = scene().Instantiate(playerItemPrefab.name, content ? &content->transform() : nullptr);
    auto* row = go ? go->GetComponent<PlayerListItem>() : nullptr;
    if (!row) {
      engine::LogError("PlayerListing: the row template '{0}' has no PlayerListItem", playerItemPrefab.name);
      if (go) scene().Destroy(go);
      // Every row uses the same template, so the remaining players would fail the same way; the
      // loop stops after one error.
      return;
    }
    row->SetPlayerInfo(p);
    playerItemList.push_back(row);
    row->mapCamera = mapCamera;
  }
}

}  // namespace rooms
