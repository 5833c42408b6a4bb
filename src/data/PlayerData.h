#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "data/SaveTable.h"
#include "platform/engine/Color.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"

namespace data {

// Rows of the profile. `Fields` lists what content may set; the fields marked
// Saved reach the cloud (see SaveTable.h). A null text is kept as the empty text.

struct NicknameColor {
  engine::Color nickNameColor = engine::Color::White();  // not saved
  bool isPurchased = false;                               // saved

  static void Fields(engine::FieldTable<NicknameColor>& t);
};

struct Heads {
  engine::SpritePtr headSprite;  // not saved
  bool isPurchased = false;      // saved

  static void Fields(engine::FieldTable<Heads>& t);
};

struct Graffiti {
  engine::TexturePtr GraffitiSprite;  // not saved
  std::string nameGraffiti;           // saved, never read back
  bool isPurchased = false;           // saved

  static void Fields(engine::FieldTable<Graffiti>& t);
};

// The player's profile: level and experience, kill and death totals, heads,
// nickname colours, graffiti and claimed level rewards. One per client, shared
// by everything on it; the lists are authored and addressed by index in the
// cloud copy, so their order and lengths never change between versions.
//
// Saved, in this order: pickedGraffitiIndex, pickedHeadIndex, nickName,
// graffiti, currentLevel, currentXP, availablePixels, kills, deaths,
// claimedRewards (then "name" and "hideFlags").
class PlayerData : public engine::DataAsset {
 public:
  static constexpr const char* kAssetName = "PlayerData";

  std::vector<std::string> charColors;     // colour text per body part; memory only
  std::string pickedNicknameColor;         // colour text; empty = none
  engine::SpritePtr pickedHead;
  int pickedGraffitiIndex = 0;             // 0 is the player's own painted image
  int pickedHeadIndex = 0;
  std::string nickName;
  std::vector<NicknameColor> nicknameColors;
  std::vector<Heads> heads;
  std::vector<Graffiti> graffiti;          // entry 0 is the player's own painted image
  int currentLevel = 1;
  int currentXP = 0;
  int xpToNextLevel = 100;
  int availablePixels = 0;
  int kills = 0;
  int deaths = 0;
  bool _levelUpped = false;                // set by CheckLevelUp, cleared by the level screen
  std::vector<std::string> claimedRewards; // in claim order

  // This client's profile (null, with a logged error, when the content lacks it).
  static PlayerData* instance();

  // Experience the step after reaching `level` needs: level x 100 up to 10, then 1000.
  static int XpForNextLevel(int level);

  // Levels up while the experience covers the threshold; surplus carries over.
  void CheckLevelUp();
  bool IsRewardClaimed(std::string_view rewardId) const;
  void MarkRewardAsClaimed(std::string_view rewardId);
  void UnmarkRewardAsClaimed(std::string_view rewardId);
  // Profile defaults; kills, deaths, the picked graffiti, colours and head stay.
  void ResetData();

  static void Fields(engine::FieldTable<PlayerData>& t);
};

}  // namespace data
