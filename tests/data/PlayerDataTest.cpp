/*
 * Checks the rules of the player profile: levelling up, claimed rewards and the reset. Each test
 * has its own client and a default profile, and changes the profile's fields directly before
 * calling the method under test. CheckLevelUp reports through the log as well as the fields, so
 * the tests read the client's log history next to the profile.
 */
#include <gtest/gtest.h>

#include "data/PlayerData.h"
#include "platform/engine/Client.h"

using data::PlayerData;

namespace {

engine::ClientOptions Named(const char* name) {
  engine::ClientOptions o;
  o.name = name;
  return o;
}

class PlayerDataTest : public ::testing::Test {
 protected:
  // The order matters: the scope needs the client, and the profile is created and destroyed while
  // that client is current.
  engine::Client client{Named("p1")};
  engine::CurrentClientScope scope{client};
  PlayerData profile;

  // Matches only the fixed start of the message, so the lines for different levels are all
  // counted.
  size_t levelUpLines() { return client.log().CountContaining("Поздравляем! Вы достигли"); }
};

// The first four values set up the profile, with gain added to xp before the check; the rest is
// what CheckLevelUp must leave behind.
struct LevelCase {
  int level, xp, threshold, gain;
  int wantLevel, wantXp, wantThreshold;
  size_t wantLines;
};

TEST_F(PlayerDataTest, LevelCurve) {
  // Each step subtracts the current threshold, raises the level, and sets the new threshold to
  // level x 100, at most 1000. A gain of 700 at level 1 goes 700 - 100 = 600, - 200 = 400, - 300 =
  // 100, ending at level 4 with threshold 400. The row at level 11 starts from 500 + 1700 = 2200
  // and takes 1000 off twice.
  const LevelCase cases[] = {
      {1, 0, 100, 250, 2, 150, 200, 1},       // one step, surplus carries over
      {10, 999, 1000, 1, 11, 0, 1000, 1},     // past 10 every step is 1000
      {3, 0, 300, 300, 4, 0, 400, 1},         // exactly at the threshold
      {1, 0, 100, 700, 4, 100, 400, 3},       // 100 + 200 + 300, one line per level
      {1, 0, 100, 5500, 11, 0, 1000, 10},    // 100 .. 1000: levels 1 to 11
      {11, 500, 1000, 1700, 13, 200, 1000, 2},
      {5, 10, 500, 489, 5, 499, 500, 0},      // below the threshold nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " +" << c.gain);
    // A new profile drops the level-up flag of the previous case, and clearing the history below
    // keeps its log lines out of this count.
    profile = PlayerData();
    profile.currentLevel = c.level;
    profile.currentXP = c.xp + c.gain;
    profile.xpToNextLevel = c.threshold;
    client.log().ClearHistory();
    profile.CheckLevelUp();
    EXPECT_EQ(profile.currentLevel, c.wantLevel);
    EXPECT_EQ(profile.currentXP, c.wantXp);
    EXPECT_EQ(profile.xpToNextLevel, c.wantThreshold);
    EXPECT_EQ(levelUpLines(), c.wantLines);
    EXPECT_EQ(profile._levelUpped, c.wantLines > 0);
  }
}

TEST_F(PlayerDataTest, LevelUpLogLineAndFlagStaysSet) {
  // Against the default threshold of 100 this gives one level and leaves 150, under the new
  // threshold of 200, so the later calls change nothing.
  profile.currentXP = 250;
  profile.CheckLevelUp();
  EXPECT_TRUE(client.log().Contains(
      "Поздравляем! Вы достигли 2 уровня! Необходимый опыт для следующего уровня: 200"));
  // Below the threshold the flag keeps whatever the level screen left.
  profile.CheckLevelUp();
  // CheckLevelUp sets the flag but does not clear it; whoever has handled the level-up must do
  // that.
  EXPECT_TRUE(profile._levelUpped);
  profile._levelUpped = false;
  profile.CheckLevelUp();
  EXPECT_FALSE(profile._levelUpped);
}

TEST_F(PlayerDataTest, BrokenThresholdDoesNotHang) {
  profile.currentLevel = 4;
  profile.currentXP = 50;
  profile.xpToNextLevel = 0;  // never written by the game; a damaged profile
  profile.CheckLevelUp();
  EXPECT_EQ(profile.currentLevel, 4);
  EXPECT_EQ(profile.currentXP, 50);
  // Subtracting a threshold of 0 would never bring the XP below it. The threshold is instead
  // rebuilt from the level, 4 x 100, and 50 XP is not enough for a step.
  EXPECT_EQ(profile.xpToNextLevel, 400);
}

TEST_F(PlayerDataTest, ClaimedRewards) {
  EXPECT_FALSE(profile.IsRewardClaimed("level_2"));
  profile.MarkRewardAsClaimed("level_2");
  profile.MarkRewardAsClaimed("level_2");
  profile.MarkRewardAsClaimed("Level_2");  // letter case makes another id
  // Claiming twice stores one entry, and the list keeps the order in which ids were claimed.
  EXPECT_EQ(profile.claimedRewards, (std::vector<std::string>{"level_2", "Level_2"}));
  EXPECT_TRUE(profile.IsRewardClaimed("level_2"));
  EXPECT_FALSE(profile.IsRewardClaimed("LEVEL_2"));
  profile.UnmarkRewardAsClaimed("level_2");
  // Unmarking an id that was never claimed changes nothing.
  profile.UnmarkRewardAsClaimed("never");
  EXPECT_EQ(profile.claimedRewards, (std::vector<std::string>{"Level_2"}));
}

TEST_F(PlayerDataTest, ResetChangesTheProfileAndKeepsTheRest) {
  profile.currentLevel = 7;
  profile.currentXP = 123;
  profile.xpToNextLevel = 700;
  profile.availablePixels = 900;
  profile.nickName = "Rider";
  profile.pickedHeadIndex = 3;
  profile.claimedRewards = {"a", "b"};
  profile.nicknameColors.resize(3);
  profile.heads.resize(3);
  profile.graffiti.resize(4);
  for (auto& r : profile.nicknameColors) r.isPurchased = r.isPurchased ? false : true;
  for (auto& r : profile.heads) r.isPurchased = true;
  // The first graffiti starts locked and the third owned, so the reset has to grant one and revoke
  // the other.
  profile.graffiti[0].isPurchased = false;
  profile.graffiti[2].isPurchased = true;
  // Kept:
  profile.pickedGraffitiIndex = 2;
  profile.kills = 41;
  profile.deaths = 17;
  profile.charColors = {"FF0000", "00FF00"};
  profile.pickedNicknameColor = "E53935";
  profile._levelUpped = true;

  profile.ResetData();

  EXPECT_EQ(profile.currentLevel, 1);
  EXPECT_EQ(profile.currentXP, 0);
  EXPECT_EQ(profile.xpToNextLevel, 100);
  EXPECT_EQ(profile.availablePixels, 0);
  EXPECT_EQ(profile.nickName, "");
  EXPECT_EQ(profile.pickedHeadIndex, 0);
  EXPECT_TRUE(profile.claimedRewards.empty());
  for (size_t i = 0; i < 3; ++i) {
    // After the reset only the first entry of each list is owned, whatever the flags were before.
    EXPECT_EQ(profile.nicknameColors[i].isPurchased, i == 0);
    EXPECT_EQ(profile.heads[i].isPurchased, i == 0);
  }
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(profile.graffiti[i].isPurchased, i == 0);

  // The picked graffiti stays at 2 although that entry is now locked, while the picked head went
  // back to 0.
  EXPECT_EQ(profile.pickedGraffitiIndex, 2);
  EXPECT_EQ(profile.kills, 41);
  EXPECT_EQ(profile.deaths, 17);
  EXPECT_EQ(profile.charColors, (std::vector<std::string>{"FF0000", "00FF00"}));
  EXPECT_EQ(profile.pickedNicknameColor, "E53935");
  EXPECT_TRUE(profile._levelUpped);
  EXPECT_TRUE(client.log().Contains("Данные игрока сброшены."));
}

}  // namespace
