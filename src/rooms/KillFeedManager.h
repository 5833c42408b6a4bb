#pragma once
// The kill feed of the match screen: the latest kills, newest on top, each
// shown for 15 s, at most five at once, from a pool of rows made at start.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "data/WeaponDataSO.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "rooms/KillFeedEntry.h"

namespace rooms {

class KillFeedManager : public engine::Component {
 public:
  static constexpr float kShowSeconds = 15.0f;

  engine::TemplateRef killFeedPrefab;
  engine::Ref<engine::Transform> killFeedContainer;
  data::WeaponDataSO* weaponData = nullptr;
  int poolSize = 10;
  int maxActiveKillFeeds = 5;
  std::deque<engine::Ref<KillFeedEntry>> killFeedPool;
  std::vector<engine::Ref<KillFeedEntry>> activeKillFeeds;  // oldest first

  static void Fields(engine::FieldTable<KillFeedManager>& t);

  void Start() override;
  void AddKillFeedEntry(const std::string& killerName, const std::string& killerColor,
                        const std::string& weaponSpriteName, const std::string& victimName,
                        const std::string& victimColor);

 private:
  void Retire(KillFeedEntry* row);
  engine::Routine RetireLater(engine::Ref<KillFeedEntry> row, uint64_t showing);
  // Each showing of a row has its own number, so a timer of an earlier showing
  // leaves a reused row alone.
  std::map<const KillFeedEntry*, uint64_t> showing_;
  uint64_t nextShowing_ = 0;
};

}  // namespace rooms
