// The death match's clock, its end and the result cards on several phones.
#include <string>
#include <vector>

#include "gameplay/PlayerMatchFixture.h"
#include "platform/engine/Log.h"
#include "rooms/MatchTimerManager.h"
#include "rooms/PlayerCard.h"
#include "rooms/PlayerStatsHandler.h"
#include "world/LocalPrefabPool.h"

namespace playertest {
namespace {

using rooms::MatchTimerManager;
using rooms::PlayerCard;

// Matches are played on several simulated phones until the clock runs out, and each phone's timer,
// log and result cards are compared. The scene is built as text: the function here writes one card
// with its images and labels, all ids starting with the card's own, and ClockContent puts four of
// them with a timer into the base match scene. Open starts the room and waits until all characters
// see each other, and Kill scores through the normal damage path. A card's text ends in a comma
// and a newline, which the caller has to remove after the last one.
std::string CardJson(int i) {
  std::string c = "card" + std::to_string(i);
  return R"({"name": "Card)" + std::to_string(i) + R"(", "id": ")" + c + R"(", "components": [{"type": "PlayerCard",
      "topBackgroundImage": ")" + c + R"(_top", "nicknameText": ")" + c + R"(_nick", "favoriteWeaponImage": ")" + c +
         R"(_weapon", "noneWeaponImage": ")" + c + R"(_noweapon", "carImage": ")" + c + R"(_car", "noneCarImage": ")" + c +
         R"(_nocar", "graffitiImage": ")" + c + R"(_graffiti", "noneGraffitiImage": ")" + c + R"(_nograffiti",
      "killsDeathsText": ")" + c + R"(_kd", "rewardXPText": ")" + c + R"(_xp", "carParts": [")" + c + R"(_part0"]}], "children": [
      {"name": "Top", "id": ")" + c + R"(_top", "components": [{"type": "Image"}]},
      {"name": "Nick", "id": ")" + c + R"(_nick", "components": [{"type": "Text"}]},
      {"name": "Weapon", "id": ")" + c + R"(_weapon", "components": [{"type": "Image"}]},
      {"name": "NoWeapon", "id": ")" + c + R"(_noweapon"},
      {"name": "Car", "id": ")" + c + R"(_car", "components": [{"type": "Image"}]},
      {"name": "NoCar", "id": ")" + c + R"(_nocar"},
      {"name": "Graffiti", "id": ")" + c + R"(_graffiti", "components": [{"type": "Image"}]},
      {"name": "NoGraffiti", "id": ")" + c + R"(_nograffiti"},
      {"name": "Part0", "id": ")" + c + R"(_part0", "components": [{"type": "Image"}]},
      {"name": "KD", "id": ")" + c + R"(_kd", "components": [{"type": "Text"}]},
      {"name": "XP", "id": ")" + c + R"(_xp", "components": [{"type": "Text"}]}]},
)";
}

// The small match scene with a clock of `seconds`, four result cards and the cloud holder.
std::shared_ptr<const engine::Content> ClockContent(int mode, double seconds) {
  // A copy of the shared content, so the scene added below stays out of other tests.
  auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
  std::string s = kSceneJson;
  // The base scene has to contain the word MODE. If it is not found, replace throws and the test
  // stops here.
  s.replace(s.find("MODE"), 4, std::to_string(mode));
  std::string objects = R"({"name": "Cloud", "components": [{"type": "CloudDataManager"}]},
    {"name": "TimerText", "id": "timertext", "components": [{"type": "Text", "text": ""}]},
    {"name": "Results", "id": "results", "active": false, "children": [)";
  for (int i = 1; i <= 4; ++i) objects += CardJson(i);
  // Two characters go, the newline and then the comma after the fourth card, because JSON allows
  // no comma before a closing bracket.
  objects.pop_back();
  objects.pop_back();
  objects += R"(]},
    {"name": "MatchTimer", "components": [{"type": "MatchTimerManager", "playerManager": "pm", "matchDuration": )" +
             std::to_string(seconds) + R"(,
      "timerText": "timertext", "playerCards": ["card1", "card2", "card3", "card4"], "resultsPanel": "results"}]},
    )";
  // Inserted just before the PlayerManager object, which is why the new text ends with a comma.
  // The timer refers to that object by its id, pm.
  s.insert(s.find(R"({"name": "PlayerManager")"), objects);
  c->AddScene("PlayerTestScene", engine::Json::parse(s));
  return c;
}

class MatchClock : public PlayerMatch {
 protected:
  // The room starts first, then each phone enters the match scene. Waiting until all see all keeps
  // a test from scoring against a character that one phone has not received yet.
  void Open(int clients, double seconds, int mode = 0) {
    testsupport::MultiClientOptions o;
    o.content = ClockContent(mode, seconds);
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("match"));
    for (int i = 0; i < clients; ++i) Enter(i);
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);
  }
  MatchTimerManager* Timer(int i) { return mc->scene(i).FindObjectOfType<MatchTimerManager>(true); }
  std::string Clock(int i) { return Timer(i)->timerText->text; }
  // A count and not a yes or no, so that a test can demand that something happened exactly once.
  size_t Lines(int i, std::string_view text) { return mc->client(i).log().CountContaining(text); }
  // The hit is applied on the victim's own phone and names the killer by view id. Returning only
  // after the respawn keeps two kills in a row from falling on one life.
  void Kill(int victim, int killer) {
    gameplay::PlayerController* v = Own(victim);
    int killerView = Own(killer)->view()->id();
    mc->With(victim, [&] { v->TakeDamage(v->transform().position(), 1000, killerView, false, 0, "1-0-0"); });
    // Read after the hit and before any frame has passed, so the respawn this kill causes is the
    // one that raises it.
    int n = v->respawnCount();
    ASSERT_TRUE(mc->RunUntil([&] { return v->respawnCount() > n; }, 600));
  }
  // What one result card shows, compared field by field. An unused card is hidden and its texts
  // are empty.
  struct Card {
    bool shown;
    std::string nick, kd, xp;
    bool operator==(const Card&) const = default;
  };
  std::vector<Card> Cards(int i) {
    std::vector<Card> out;
    for (auto& c : Timer(i)->playerCards)
      out.push_back({c->gameObject().activeSelf(), c->nicknameText->text, c->killsDeathsText->text, c->rewardXPText->text});
    return out;
  }
};

constexpr const char* kEnded = "Match has ended for all players!";
// In a match of 40 seconds this falls about 10 seconds after the start, which leaves the tests
// time to act before the end.
constexpr const char* kClosed = "Room closed 30 seconds before match ends.";

TEST(MatchClockRules, RewardsAreCappedByPlaceAndTheClockReadsMinutesAndSeconds) {
  struct Case {
    int place, kills, players, reward;
  };
  // The reward is kills times players, up to a limit for the place. Five kills among 3 players
  // give 15; 40 kills among 12 would give 480, so the first place is held to 300, the second to
  // 200, the third to 100 and all later ones to 50.
  for (const Case& c : std::vector<Case>{{0, 5, 3, 15}, {1, 2, 3, 6}, {2, 0, 3, 0}, {0, 40, 12, 300},
                                         {1, 40, 12, 200}, {2, 40, 12, 100}, {3, 40, 12, 50}, {11, 40, 12, 50}})
    EXPECT_EQ(MatchTimerManager::Reward(c.place, c.kills, c.players), c.reward) << c.place << " " << c.kills;
  struct Shown {
    double remaining;
    const char* text;
  };
  // Parts of a second are cut off and not rounded, so 59.99 shows 00:59. A time below zero shows
  // 00:00, as a late frame can pass the end.
  for (const Shown& s : std::vector<Shown>{{200, "03:20"}, {300, "05:00"}, {59.99, "00:59"}, {0.5, "00:00"},
                                           {0, "00:00"}, {-3, "00:00"}, {3599, "59:59"}})
    EXPECT_EQ(MatchTimerManager::FormatRemaining(s.remaining), s.text) << s.remaining;
}

TEST_F(MatchClock, AJoinerHundredSecondsInShowsTheTimeLeftAtOnce) {
  Open(1, 300);
  // Of 300 seconds 200 are left, which would read 03:20. Joining takes a few frames more, so the
  // clock has already moved on to the next second.
  mc->RunFor(100);
  int late = mc->AddClient();
  ASSERT_TRUE(mc->Connect(late));
  Enter(late);  // the room's buffer waits until the match scene has started
  ASSERT_TRUE(mc->JoinRoom(late, "match"));
  // The timer is null until the late phone's scene has loaded, and it runs only once the start
  // time has arrived, so the wait tests both.
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(late) && Timer(late)->startTimer; }, 300));
  mc->Step();
  EXPECT_EQ(Clock(late), "03:19") << "a few frames of joining have gone by";
  // Both phones count from the room's one start time, so a late joiner must not begin a countdown
  // of its own.
  EXPECT_EQ(Clock(late), Clock(0));
}

TEST_F(MatchClock, OnlyTheMasterClosesTheRoomAndANewMasterClosesItAgain) {
  Open(3, 40);
  ASSERT_TRUE(mc->RunUntil([&] { return Lines(0, kClosed) == 1; }, 1200));
  // Gives the closed and hidden state time to reach the other phones.
  mc->Step(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(mc->net(i).room()->open) << i;
    EXPECT_FALSE(mc->net(i).room()->visible) << i;
  }
  EXPECT_EQ(Lines(1, kClosed), 0u);
  EXPECT_EQ(Lines(2, kClosed), 0u);
  // The master leaves after it has closed the room. Its successor closes it once more, so a master
  // lost at the wrong moment cannot leave the room open.
  ASSERT_TRUE(mc->net(0).leaveRoom());
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(1).isMaster(); }, 300));
  mc->Step(2);
  EXPECT_EQ(Lines(1, kClosed), 1u) << "the new master's own close";
  EXPECT_EQ(Lines(2, kClosed), 0u);
  EXPECT_FALSE(mc->net(2).room()->open);
}

TEST_F(MatchClock, TheMatchEndsOnceOnEveryPhoneAndAForgedEndChangesNothing) {
  Open(3, 40);
  mc->RunFor(5);
  // Phone 2 is no master: its end of the match is nobody's.
  mc->With(2, [&] { mc->net(2).raiseEvent(MatchTimerManager::EndMatchEventCode, net::Value(), {}); });
  // Time for the event to arrive everywhere, so that an unchanged match means it was ignored and
  // not that it was still on its way.
  mc->Step(5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Timer(i)->matchEnded) << i;
    EXPECT_EQ(Lines(i, kEnded), 0u);
  }
  EXPECT_TRUE(mc->client(0).log().Contains("who is not the master, ignored"));
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(2)->matchEnded; }, 3000));
  // Each phone can end by its own clock or by the master's event. The extra frames let the later
  // of the two arrive, so a second end would show in the count.
  mc->Step(30);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Timer(i)->matchEnded);
    EXPECT_EQ(Lines(i, kEnded), 1u) << "the clock and the master's event both came; one end";
    EXPECT_EQ(Clock(i), "00:00");
    EXPECT_TRUE(Timer(i)->resultsPanel->activeSelf());
  }
}

TEST_F(MatchClock, CardsAgreeOnEveryPhoneAndOnlyTheOwnerAwards) {
  Open(3, 40);
  // Phone 0 dies four times, twice to each of the others. That makes a tie on 2 kills, and each
  // reward is 2 kills times 3 players, 6 XP.
  Kill(0, 1);
  Kill(0, 2);
  Kill(0, 1);
  Kill(0, 2);
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(0)->matchEnded && Timer(1)->matchEnded && Timer(2)->matchEnded; }, 3000));
  mc->Step(5);
  // A tie keeps the order of the views, so the first to join places first everywhere.
  std::vector<Card> expected = {{true, mc->net(1).nickname(), "2/0", "+6 XP"},
                                {true, mc->net(2).nickname(), "2/0", "+6 XP"},
                                {true, mc->net(0).nickname(), "0/4", "+0 XP"},
                                {false, "", "", ""}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Cards(i), expected);
    auto* top = Timer(i)->playerCards[0]->topBackgroundImage.get();
    EXPECT_EQ(top->color, Timer(i)->playerCards[0]->goldColor);
    // Three players fill the gold, silver and bronze places, so the third card has to be bronze
    // and the fourth stays hidden.
    EXPECT_EQ(Timer(i)->playerCards[2]->topBackgroundImage->color, Timer(i)->playerCards[2]->bronzeColor);
    // Guests: each phone starts the award and the totals for its own card once, and they write nothing.
    EXPECT_EQ(Lines(i, "Пользователь не авторизован."), 2u);
    auto* first = Timer(i)->playerCards[0].get();
    EXPECT_TRUE(first->favoriteWeaponImage->enabled()) << "the killer's favourite weapon";
    EXPECT_FALSE(first->noneWeaponImage->activeSelf());
    EXPECT_FALSE(first->graffitiImage->enabled()) << "a guest has no graffiti";
    EXPECT_TRUE(first->noneGraffitiImage->activeSelf());
    EXPECT_FALSE(first->carImage->enabled()) << "no car picked";
    EXPECT_TRUE(first->noneCarImage->activeSelf());
    EXPECT_FALSE(Timer(i)->playerCards[2]->favoriteWeaponImage->enabled()) << "no kills, no favourite";
  }
  // Three more seconds past the end, in which a repeated award would add another line.
  mc->RunFor(3);
  EXPECT_EQ(Lines(0, "Пользователь не авторизован."), 2u) << "the end is final: no second award";
}

TEST_F(MatchClock, APlayerWhoHasLeftGetsNoCard) {
  Open(3, 40);
  Kill(0, 2);
  ASSERT_TRUE(mc->net(2).leaveRoom());
  // Both remaining phones must have dropped the third character before the end, since the cards
  // are made from the characters still in the room.
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(0).size() == 2 && Characters(1).size() == 2; }, 300));
  // An idle pooled copy of a character, as a pool keeps one for reuse: no player of the room.
  std::vector<std::unique_ptr<world::LocalPrefabPool>> pools;
  // One pool for each phone, held outside the loop so that the idle copies still exist when the
  // match ends.
  for (int i = 0; i < 2; ++i) {
    pools.push_back(std::make_unique<world::LocalPrefabPool>(mc->scene(i)));
    mc->With(i, [&] {
      engine::GameObject* idle = pools.back()->create("Player", {0, 0, 0}, engine::QuatIdentity());
      ASSERT_TRUE(idle);
      idle->SetActive(true);  // it played once, then went back to the pool
      pools.back()->destroy(idle);
    });
  }
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(0)->matchEnded && Timer(1)->matchEnded; }, 3000));
  mc->Step(3);
  // Neither player has a kill, so they tie, and the order of the views puts phone 0 first although
  // it died once. Deaths are shown but do not lower the place.
  std::vector<Card> expected = {{true, mc->net(0).nickname(), "0/1", "+0 XP"},
                                {true, mc->net(1).nickname(), "0/0", "+0 XP"},
                                {false, "", "", ""},
                                {false, "", "", ""}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Cards(i), expected) << i;
    EXPECT_EQ(Timer(i)->playerStats.size(), 2u) << "only the characters still in the room";
  }
}

TEST_F(MatchClock, ALiveSceneNeverRunsTheClock) {
  Open(2, 5, 1);
  // Longer than the 5 seconds set for the match, so a clock that ran would have reached its end by
  // now.
  mc->RunFor(8);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Timer(i)->timerText->gameObject().activeSelf());
    EXPECT_FALSE(Timer(i)->matchEnded);
    EXPECT_FALSE(Timer(i)->resultsPanel->activeSelf());
    // The mode without a match must not wait for a start time either, so the timer's complaint
    // about a missing one has to be absent.
    EXPECT_EQ(Lines(i, "StartTime not set yet"), 0u);
  }
}

TEST_F(MatchClock, AStartTimeThatIsNoNumberIsLoggedAndTheClockWaits) {
  Open(1, 300);
  // Added now but connected after the property was changed, so this phone meets the text as its
  // first start time. Phone 0 has been counting since the scene opened.
  int late = mc->AddClient();
  // The master's key, as a forged text (the service lets only the master write it).
  mc->With(0, [&] { mc->net(0).setRoomProps({{"StartTime", net::Value(std::string("soon"))}}); });
  mc->Step(3);
  ASSERT_TRUE(mc->Connect(late));
  Enter(late);  // the room's buffer waits until the match scene has started
  ASSERT_TRUE(mc->JoinRoom(late, "match"));
  // Waits for the timer to have started as a component. After that a false startTimer means that
  // the value was refused, not that it had not been read yet.
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(late) && Timer(late)->started(); }, 300));
  mc->Step(3);
  EXPECT_FALSE(Timer(late)->startTimer);
  EXPECT_TRUE(mc->client(late).log().Contains("\"StartTime\" is not a number"));
  // A proper number sent later starts the waiting clock through the property change, with no need
  // to join again.
  mc->With(0, [&] { mc->net(0).setRoomProps({{"StartTime", net::Value(mc->net(0).serverTime())}}); });
  ASSERT_TRUE(mc->RunUntil([&] { return Timer(late)->startTimer; }, 60));
}

}  // namespace
}  // namespace playertest
