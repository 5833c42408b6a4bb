#pragma once
// Stand-in until the kill leaderboard arrives: counts kills per name on this client.
#include <map>
#include <string>

#include "platform/engine/Component.h"

namespace rooms {

class KillLeaderboardManager : public engine::Component {
 public:
  std::map<std::string, int> killCounts;  // stand-in
  void UpdateKillCount(const std::string& playerName) { ++killCounts[playerName]; }
};

}  // namespace rooms
