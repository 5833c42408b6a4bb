/*
 * Fills a room tile from a room entry and passes that entry to the launcher when the tile is
 * clicked. SetUp must come before OnClick, which uses the entry stored there.
 */
#include "rooms/RoomListItem.h"

#include "platform/engine/Log.h"
#include "rooms/Launcher.h"

namespace rooms {

void RoomListItem::SetUp(const net::RoomEntry& entry) {
  info = entry;
  if (nameText) nameText->SetText(entry.name);
  if (currentPlayersText) currentPlayersText->SetText(std::to_string(entry.players));
  if (maxPlayersText) maxPlayersText->SetText(std::to_string(entry.maxPlayers));
  // A room whose scene property is absent or not a string leaves modeText unchanged.
  if (const net::Value* scene = net::Find(entry.lobbyProps, "scene"); scene && scene->isString() && modeText)
    modeText->SetText(scene->asString());
  // A room without a player limit (0) is never full.
  if (!entry.open || entry.full()) {
    if (itemBackground) itemBackground->color = closedRoomColor;
    if (thisButton) thisButton->interactable = false;
  }
}

void RoomListItem::OnClick() {
  if (Launcher* l = LauncherInstance.get())
    l->OnJoinRoom(info);
  else
    engine::LogError("RoomListItem '{0}' has no launcher to join through", info.name);
}

}  // namespace rooms
