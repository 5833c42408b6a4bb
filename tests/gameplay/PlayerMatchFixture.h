/*
 * Puts several clients in one room on one shared scene and lets a test compare their separate
 * copies of the player characters. Start builds the content, creates the clients, loads the scene
 * on each and then steps until each client finds one character per client. The lookups then go by
 * the network actor that owns a character, so a test names a copy by who looks and whose character
 * it is. The clients live in mc, which is null before Start, so the helpers must not be called
 * earlier.
 */
#pragma once
// A small match scene (flat ground, one ledge, a district-0 waypoint group and
// the hub) played by several phones on the in-process hub.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameplay/player/PlayerController.h"
#include "platform/net/NetView.h"
#include "rooms/KillFeedManager.h"
#include "rooms/PlayerManager.h"
#include "support/ContentFixture.h"
#include "support/MultiClient.h"

namespace playertest {

// MODE is a bare word, so this text becomes valid JSON only after MatchContent has put a number
// there. The ground box is 1 high and centred at y -0.5, which puts its top at y 0; the ledge is
// 1.2 high and centred at 0.6, so it rises from 0 to 1.2.
inline const char* kSceneJson = R"({
  "name": "PlayerTestScene",
  "objects": [
    {"name": "Ground", "layer": "Build", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [200, 1, 200]}]},
    {"name": "Ledge", "layer": "Build", "position": [0, 0.6, 30], "components": [{"type": "BoxCollider", "size": [20, 1.2, 2]}]},
    {"name": "WaypointsPedestrian", "components": [{"type": "WaypointManager", "districts": ["d0"]}], "children": [
      {"id": "d0", "name": "District0", "components": [{"type": "WaypointDistrict", "waypointGroups": ["g0"],
        "upperLeftCoordinate": [-50, 0, 50], "downerRightCoordinate": [50, 0, -50]}], "children": [
        {"id": "g0", "name": "Group0", "components": [{"type": "WaypointGroup", "waypoints": ["w0", "w1", "w2"]}], "children": [
          {"id": "w0", "name": "w0", "position": [-10, 0, 0], "components": [{"type": "Waypoint"}]},
          {"id": "w1", "name": "w1", "position": [0, 0, -10], "components": [{"type": "Waypoint"}]},
          {"id": "w2", "name": "w2", "position": [10, 0, 0], "components": [{"type": "Waypoint"}]}]}]}]},
    {"name": "SpawnPoints", "components": [{"type": "WeaponSpawnManager", "weaponData": "WeaponData", "colorBGWeapon": ["#B0B0B0", "#4F8FE0", "#E0A040", "#D05050", "#A060D0"]}]},
    {"name": "KillFeed", "id": "killfeed", "components": [
      {"type": "KillFeedManager", "killFeedPrefab": "KillFeedRow", "killFeedContainer": "feedrows", "weaponData": "WeaponData"},
      {"type": "KillLeaderboardManager", "playerStatsPrefab": "LeaderboardRow", "leaderboardContainer": "boardrows"}], "children": [
      {"name": "FeedRows", "id": "feedrows"}, {"name": "BoardRows", "id": "boardrows"}]},
    {"name": "WeaponImage", "id": "weaponimage", "components": [{"type": "Image"}]},
    {"name": "AmmoText", "id": "ammo", "components": [{"type": "Text", "text": ""}]},
    {"name": "JoystickLegs", "id": "joylegs", "components": [{"type": "Joystick"}]},
    {"name": "JoystickCorpus", "id": "joycorpus", "components": [{"type": "Joystick"}]},
    {"name": "PlayerManager", "id": "pm", "components": [{"type": "PlayerManager", "playerPrefab": "Player",
      "currentMode": MODE, "killFeedManager": "killfeed", "killLeaderboardManager": "killfeed",
      "WeaponImage": "weaponimage", "ammoText": "ammo", "joystickLegs": "joylegs", "joystickCorpus": "joycorpus"}]}
  ]
})";

// Works on a copy of the repository content, so the added scene and its mode stay out of the
// content other callers get. Mode 2, for example, yields "currentMode": 2.
inline std::shared_ptr<const engine::Content> MatchContent(int mode) {
  auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
  std::string s = kSceneJson;
  // The 4 is the length of MODE, and find takes its first occurrence. Writing that word earlier in
  // the scene text would put the number in the wrong place; without the word, replace throws.
  s.replace(s.find("MODE"), 4, std::to_string(mode));
  c->AddScene("PlayerTestScene", engine::Json::parse(s));
  return c;
}

class PlayerMatch : public ::testing::Test {
 protected:
  // A failed ASSERT here or in Enter leaves that function alone, and the test body carries on
  // after the call.
  void Start(int clients, int mode = 0) {
    testsupport::MultiClientOptions o;
    o.content = MatchContent(mode);
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("match"));
    for (int i = 0; i < clients; ++i) Enter(i);
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);  // every character has started
  }
  void Enter(int i) { ASSERT_TRUE(mc->net(i).loadLevel("PlayerTestScene")); }
  // Compares counts, not owners: with three clients each scene must hold exactly three characters,
  // and a surplus one counts as not ready.
  bool AllSeeAll() {
    for (int i = 0; i < mc->size(); ++i)
      if (int(Characters(i).size()) != mc->size()) return false;
    return true;
  }
  std::vector<gameplay::PlayerController*> Characters(int i) {
    return mc->scene(i).FindObjectsOfType<gameplay::PlayerController>();
  }
  // Client i's copy of the character owned by client `owner`.
  gameplay::PlayerController* Copy(int i, int owner) {
    // Actor numbers come from the owner's own connection, so Copy(1, 0) finds the character on
    // client 1 that client 0 controls. Characters without a view are passed over, and null means
    // no match was found.
    int actor = mc->net(owner).localActor();
    for (auto* pc : Characters(i))
      if (pc->view() && pc->view()->owner() == actor) return pc;
    return nullptr;
  }
  gameplay::PlayerController* Own(int i) { return Copy(i, i); }

  // The kill-feed rows client i shows, oldest first, as text.
  struct FeedRow {
    std::string killerName, weaponSpriteName, victimName;
    engine::Color killerColor, victimColor;
  };
  // A missing manager and an empty feed both give an empty list. Null entries are skipped, so
  // positions here can differ from those in activeKillFeeds.
  std::vector<FeedRow> FeedRows(int i) {
    std::vector<FeedRow> out;
    auto* feed = mc->scene(i).FindObjectOfType<rooms::KillFeedManager>();
    if (!feed) return out;
    for (auto& r : feed->activeKillFeeds) {
      if (!r) continue;
      FeedRow row;
      // The comma keeps both assignments under the one condition; a semicolon in its place would
      // read the colour through a null text.
      if (r->killerNameText) row.killerName = r->killerNameText->text, row.killerColor = r->killerNameText->color;
      if (r->victimNameText) row.victimName = r->victimNameText->text, row.victimColor = r->victimNameText->color;
      if (r->weaponSpriteImage && r->weaponSpriteImage->sprite) row.weaponSpriteName = r->weaponSpriteImage->sprite->name;
      out.push_back(row);
    }
    return out;
  }

  std::unique_ptr<testsupport::MultiClient> mc;
};

}  // namespace playertest
