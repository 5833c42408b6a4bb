#pragma once
// Stand-in until the kill feed arrives: keeps the rows the death routine adds,
// so the match and its tests can read them.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Log.h"

namespace rooms {

class KillFeedManager : public engine::Component {
 public:
  struct Row {
    std::string killerName, killerColor, weaponSpriteName, victimName, victimColor;
  };
  std::vector<Row> rows;  // stand-in: newest last
  void AddKillFeedEntry(const std::string& killerName, const std::string& killerColor,
                        const std::string& weaponSpriteName, const std::string& victimName,
                        const std::string& victimColor) {
    rows.push_back({killerName, killerColor, weaponSpriteName, victimName, victimColor});
    engine::LogMessage("{0} [{1}] {2}", killerName, weaponSpriteName, victimName);
  }
};

}  // namespace rooms
