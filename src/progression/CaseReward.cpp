/*
 * Gives each of the six reward types its fixed text, and "?" for a value outside the enum.
 */
#include "progression/CaseReward.h"

namespace progression {

const char* RewardTypeName(RewardType t) {
  switch (t) {
    case RewardType::Ammo: return "Ammo";
    case RewardType::Skin: return "Skin";
    case RewardType::Car: return "Car";
    case RewardType::Tuning: return "Tuning";
    case RewardType::XP: return "XP";
    case RewardType::Graffiti: return "Graffiti";
  }
  return "?";
}

}  // namespace progression
