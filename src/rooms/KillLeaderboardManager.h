#pragma once
// The kill leaderboard of the match screen: the room's best killers. The
// counts live in the room properties, one key per killer, so they outlive
// the scene and a newcomer reads them all at its start. The kill-feed row
// reaches every client, but only the one that sent it (the victim's owner)
// raises the count, by compare-and-set; every client shows the new count
// when the property changes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/Value.h"
#include "rooms/PlayerStatsEntry.h"

namespace rooms {

class KillLeaderboardManager : public net::CallbacksComponent {
 public:
  // Kill counts are kept under this prefix and the killer's network name, so
  // no name can take the room's other keys ("scene", "StartTime").
  static constexpr const char* kKeyPrefix = "kills:";
  static constexpr int kMaxAttempts = 32;

  engine::TemplateRef playerStatsPrefab;
  engine::Ref<engine::Transform> leaderboardContainer;
  int maxEntries = 6;
  std::map<std::string, engine::Ref<PlayerStatsEntry>> playerStatsEntries;
  std::vector<engine::Ref<PlayerStatsEntry>> sortedEntries;

  static void Fields(engine::FieldTable<KillLeaderboardManager>& t);
  static std::string KeyOf(const std::string& playerName) { return kKeyPrefix + playerName; }
  // The network name a count key stands for; nothing for other keys.
  static std::optional<std::string> NameOf(const std::string& key);
  // A count as stored; nothing (logged) for a value that is not an int.
  static std::optional<int> CountOf(const std::string& key, const net::Value& v);

  void Start() override;
  // One more kill of that network name in the room. Called on the client
  // that sent the kill-feed row.
  void UpdateKillCount(const std::string& playerName);
  // Every count of the room, the best maxEntries shown.
  void RefreshFromRoom();
  // The rows shown, best first.
  std::vector<PlayerStatsEntry*> Shown() const;

  void onPlayerEntered(const net::Player& p) override;
  // The scene may start before the join is confirmed.
  void onRoomJoined() override { RefreshFromRoom(); }
  void onRoomPropsChanged(const net::Props& changed) override;

 private:
  void Increment(std::string playerName, int attempt);
  void ShowCount(const std::string& name, int kills);
  void SortAndPlace();
  engine::Routine RefreshLater();
};

}  // namespace rooms
