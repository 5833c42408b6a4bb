#include "rooms/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "platform/engine/Ui.h"
#include "rooms/KillFeedManager.h"
#include "rooms/KillLeaderboardManager.h"
#include "rooms/Launcher.h"
#include "rooms/PlayerManager.h"
#include "rooms/PlayerStatsHandler.h"
#include "rooms/RoomListItem.h"

namespace rooms {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Launcher>("Launcher");
  r.Register<RoomListItem>("RoomListItem");
  r.Register<PlayerManager>("PlayerManager");
  r.Register<KillFeedManager>("KillFeedManager");
  r.Register<KillLeaderboardManager>("KillLeaderboardManager");
  r.Register<PlayerStatsHandler>("PlayerStatsHandler");
  auto& b = engine::UiBindings::Global();
  b.Register<Launcher>("Launcher", "Connection", &Launcher::Connection);
  b.Register<Launcher>("Launcher", "ChangeRoom", &Launcher::ChangeRoom);
  b.Register<Launcher>("Launcher", "CreateRoom", &Launcher::CreateRoom);
  b.Register<Launcher>("Launcher", "ActivateOfflineMode", &Launcher::ActivateOfflineMode);
  b.Register<Launcher>("Launcher", "JoinRoom", &Launcher::JoinRoom);
  b.Register<Launcher>("Launcher", "JoinRandomRoom", &Launcher::JoinRandomRoom);
  b.Register<Launcher>("Launcher", "JoinOrCreateRoom", &Launcher::JoinOrCreateRoom);
  b.Register<Launcher>("Launcher", "ConnectRandomOrCreateRoom", &Launcher::ConnectRandomOrCreateRoom);
  b.Register<RoomListItem>("RoomListItem", "OnClick", &RoomListItem::OnClick);
  b.Register<PlayerManager>("PlayerManager", "SpawnCar", &PlayerManager::SpawnCar);
  b.Register<PlayerManager>("PlayerManager", "CarControllerSettings", &PlayerManager::CarControllerSettings);
}

}  // namespace rooms
