/*
 * Holds the rules of the profile: levelling up, the list of claimed rewards, the reset, and the
 * field tables that say what content may set and what is saved. CheckLevelUp adds no experience
 * itself; it works off what is already in currentXP, so it must run after an amount is added. The
 * threshold xpToNextLevel is not marked Saved, though XpForNextLevel can derive it from the level.
 */
#include "data/PlayerData.h"

#include <algorithm>

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace data {

void NicknameColor::Fields(engine::FieldTable<NicknameColor>& t) {
  t.field("nickNameColor", &NicknameColor::nickNameColor).field("isPurchased", &NicknameColor::isPurchased, engine::Saved);
}

void Heads::Fields(engine::FieldTable<Heads>& t) {
  t.field("headSprite", &Heads::headSprite).field("isPurchased", &Heads::isPurchased, engine::Saved);
}

void Graffiti::Fields(engine::FieldTable<Graffiti>& t) {
  t.field("GraffitiSprite", &Graffiti::GraffitiSprite)
      .field("nameGraffiti", &Graffiti::nameGraffiti, engine::Saved)
      .field("isPurchased", &Graffiti::isPurchased, engine::Saved);
}

PlayerData* PlayerData::instance() {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) {
    engine::LogError("PlayerData: no client is current");
    return nullptr;
  }
  return c->assets().Get<PlayerData>(kAssetName);
}

// Level 10 already gives 10 x 100 = 1000, so the curve does not jump where the fixed value takes
// over at 11.
int PlayerData::XpForNextLevel(int level) { return level > 10 ? 1000 : level * 100; }

void PlayerData::CheckLevelUp() {
  // A threshold of 0 or less would never be left behind; it only comes from a
  // damaged profile, so take the curve's value for the level instead.
  if (xpToNextLevel < 1) {
    // The lower bound matters for a damaged level too: level -3 would give -300, so 100 is used.
    int fixed = std::max(100, XpForNextLevel(currentLevel));
    engine::LogWarning("PlayerData: threshold {0} for level {1} is not valid; using {2}", xpToNextLevel, currentLevel,
                       fixed);
    xpToNextLevel = fixed;
  }
  // One call can pass several levels: level 1 with 350 experience and a threshold of 100 leaves
  // 250, level 2 takes 200 of that, and the loop stops at level 3 with 50 of 300.
  while (currentXP >= xpToNextLevel) {
    currentXP -= xpToNextLevel;
    ++currentLevel;
    // Kept at 1 or more so that each pass subtracts something and the loop ends, even when the
    // level is 0 or less.
    xpToNextLevel = std::max(1, XpForNextLevel(currentLevel));
    engine::LogMessage("Поздравляем! Вы достигли {0} уровня! Необходимый опыт для следующего уровня: {1}", currentLevel,
                       xpToNextLevel);
    _levelUpped = true;
  }
}

bool PlayerData::IsRewardClaimed(std::string_view rewardId) const {
  return std::find(claimedRewards.begin(), claimedRewards.end(), rewardId) != claimedRewards.end();
}

void PlayerData::MarkRewardAsClaimed(std::string_view rewardId) {
  // While ids are added only through here none occurs twice, which is why UnmarkRewardAsClaimed
  // can stop at the first match.
  if (!IsRewardClaimed(rewardId)) claimedRewards.emplace_back(rewardId);
}

void PlayerData::UnmarkRewardAsClaimed(std::string_view rewardId) {
  auto it = std::find(claimedRewards.begin(), claimedRewards.end(), rewardId);
  if (it != claimedRewards.end()) claimedRewards.erase(it);
}

template <class Row>
static void OwnFirstOnly(std::vector<Row>& rows) {
  // Row 0 becomes the only owned one, which fits the head index of 0 set by ResetData; an empty
  // list stays empty.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].isPurchased = i == 0;
}

// Changes only the asset in memory; nothing here sends the defaults to the cloud.
void PlayerData::ResetData() {
  currentLevel = 1;
  currentXP = 0;
  xpToNextLevel = 100;
  availablePixels = 0;
  nickName.clear();
  pickedHeadIndex = 0;
  claimedRewards.clear();
  OwnFirstOnly(nicknameColors);
  OwnFirstOnly(heads);
  OwnFirstOnly(graffiti);
  engine::LogMessage("Данные игрока сброшены.");
}

void PlayerData::Fields(engine::FieldTable<PlayerData>& t) {
  // The quoted names are also the JSON keys that ToSavedJson writes for the Saved fields, so
  // renaming one or moving its line changes the saved text.
  t.field("charColors", &PlayerData::charColors)
      .field("pickedNicknameColor", &PlayerData::pickedNicknameColor)
      .field("pickedHead", &PlayerData::pickedHead)
      .field("pickedGraffitiIndex", &PlayerData::pickedGraffitiIndex, engine::Saved)
      .field("pickedHeadIndex", &PlayerData::pickedHeadIndex, engine::Saved)
      .field("nickName", &PlayerData::nickName, engine::Saved)
      .field("nicknameColors", &PlayerData::nicknameColors)
      .field("heads", &PlayerData::heads)
      .field("graffiti", &PlayerData::graffiti, engine::Saved)
      .field("currentLevel", &PlayerData::currentLevel, engine::Saved)
      .field("currentXP", &PlayerData::currentXP, engine::Saved)
      .field("xpToNextLevel", &PlayerData::xpToNextLevel)
      .field("availablePixels", &PlayerData::availablePixels, engine::Saved)
      .field("kills", &PlayerData::kills, engine::Saved)
      .field("deaths", &PlayerData::deaths, engine::Saved)
      .field("_levelUpped", &PlayerData::_levelUpped)
      .field("claimedRewards", &PlayerData::claimedRewards, engine::Saved);
}

}  // namespace data
