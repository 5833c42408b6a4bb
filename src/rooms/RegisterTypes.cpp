/*
 * Enters the components of the lobby, room and match screens in the engine's global registry, each
 * under a string equal to its class name.
 */
#include "rooms/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "platform/engine/Ui.h"
#include "rooms/ChatManager.h"
#include "rooms/ButtonSettings.h"
#include "rooms/KillFeedManager.h"
#include "rooms/KillLeaderboardManager.h"
#include "rooms/KillFeedEntry.h"
#include "rooms/PlayerStatsEntry.h"
#include "rooms/Launcher.h"
#include "rooms/MatchTimerManager.h"
#include "rooms/PlayerCard.h"
#include "rooms/PlayerManager.h"
#include "rooms/PlayerListing.h"
#include "rooms/PlayerStatsHandler.h"
#include "rooms/RoomListItem.h"

namespace rooms {

// A new component needs its include above and a line here. The string is separate from the type,
// so renaming a class does not change the name it is registered under.
void RegisterTypes() {
  // This must be a reference: the entries have to land in the global registry, not in a local
  // copy.
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Launcher>("Launcher");
  r.Register<RoomListItem>("RoomListItem");
  r.Register<PlayerManager>("PlayerManager");
  r.Register<KillFeedManager>("KillFeedManager");
  r.Register<KillLeaderboardManager>("KillLeaderboardManager");
  r.Register<PlayerStatsHandler>("PlayerStatsHandler");
  r.Register<ChatManager>("ChatManager");
  r.Register<PlayerListing>("PlayerListing");
  r.Register<PlayerListItem>("PlayerListItem");
  r.Register<KillFeedEntry>("KillFeedEntry");
  r.Register<PlayerStatsEntry>("PlayerStatsEntry");
  r.Register<PlayerCard>("PlayerCard");
  r.Register<MatchTimerManager>("MatchTimerManager");
  r.Register<ButtonSettings>("ButtonSettings");
}

}  // namespace rooms
