/*
 * Shows a player name and a kill count in two text elements. SetStats fills both and hands the
 * count to UpdateKills, which can also be called alone when only the number changes.
 */
#pragma once
// One row of the kill leaderboard: a player's network name and kill count.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Ui.h"

namespace rooms {

class PlayerStatsEntry : public engine::Component {
 public:
  engine::Ref<engine::Text> playerNameText;
  engine::Ref<engine::Text> killCountText;
  int Kills = 0;

  static void Fields(engine::FieldTable<PlayerStatsEntry>& t) {
    t.field("playerNameText", &PlayerStatsEntry::playerNameText).field("killCountText", &PlayerStatsEntry::killCountText);
  }

  void SetStats(const std::string& playerName, int kills) {
    if (playerNameText) playerNameText->SetText(playerName);
    UpdateKills(kills);
  }
  // Kills is stored even when killCountText is unset, so the number can be read back from a row
  // that shows none.
  void UpdateKills(int kills) {
    Kills = kills;
    if (killCountText) killCountText->SetText(std::to_string(kills));
  }
};

}  // namespace rooms
