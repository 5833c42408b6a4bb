// Match statistics, the kill feed and the kill leaderboard on several phones.
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "gameplay/PlayerMatchFixture.h"
#include "platform/net/RoomServer.h"
#include "rooms/KillFeedManager.h"
#include "rooms/KillLeaderboardManager.h"
#include "rooms/PlayerStatsHandler.h"

namespace playertest {
namespace {

using rooms::KillLeaderboardManager;
using rooms::KillFeedEntry;
using rooms::PlayerStatsHandler;

// Plays kills on simulated phones and checks that the separate records of a kill agree: the room
// property with the killer's count, which the leaderboard shows, the totals in each character's
// PlayerStatsHandler, and the rows of the kill feed. Kill applies the damage on the victim's
// phone, and the results reach the others as frames are stepped, so the tests step before they
// read. Other tests send statistics calls directly through the views, to see which are accepted
// and which stay buffered. The feed tests work the row pool on a single phone.
class MatchStats : public PlayerMatch {
 protected:
  // Phone `victim`'s own character dies at the hand of phone `killer`'s character.
  void Kill(int victim, int killer, const std::string& weapon = "1-0-0") {
    gameplay::PlayerController* v = Own(victim);
    int killerView = Own(killer)->view()->id();
    // The victim's phone runs the damage and learns of the killer only by view id. One hit of 1000
    // is expected to be deadly.
    mc->With(victim, [&] { v->TakeDamage(v->transform().position(), 1000, killerView, false, 0, weapon); });
  }
  void Respawn(int victim) {
    gameplay::PlayerController* v = Own(victim);
    // The count is read before waiting, so only a new respawn ends the wait, not one from an
    // earlier round.
    int n = v->respawnCount();
    ASSERT_TRUE(mc->RunUntil([&] { return v->respawnCount() > n; }, 600));
  }
  PlayerStatsHandler* Stats(int i, int owner) { return Copy(i, owner)->GetComponent<PlayerStatsHandler>(); }
  KillLeaderboardManager* Board(int i) { return mc->scene(i).FindObjectOfType<KillLeaderboardManager>(); }
  // Null while the room holds no count under that name, so callers assert on it before reading.
  // Fetch it again after stepping, since the properties may have changed.
  const net::Value* Count(int i, const std::string& name) {
    return net::Find(mc->net(i).room()->props, KillLeaderboardManager::KeyOf(name));
  }
  // What client i's leaderboard shows, best first.
  std::vector<std::pair<std::string, int>> Shown(int i) {
    std::vector<std::pair<std::string, int>> out;
    for (auto* row : Board(i)->Shown()) out.emplace_back(row->playerNameText->text, row->Kills);
    return out;
  }
  long Buffered() { return mc->hub().server().bufferedCount("citygame/1.0", "match"); }
};

TEST_F(MatchStats, OneKillCountsOnceOnEveryPhone) {
  Start(3);
  const std::string killer = mc->net(1).nickname();
  // The second round shows that the count is raised from 1 to 2 and not merely written once.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Kill(0, 1);
    mc->Step(10);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(Count(i, killer), nullptr);
      EXPECT_EQ(Count(i, killer)->asInt(), round) << "every phone ran the row, one wrote the count";
      EXPECT_EQ(Shown(i), (std::vector<std::pair<std::string, int>>{{killer, round}}));
      EXPECT_EQ(Stats(i, 1)->kills, round);
      EXPECT_EQ(Stats(i, 0)->deaths, round);
      EXPECT_EQ(FeedRows(i).size(), size_t(round));
    }
    Respawn(0);
  }
}

TEST_F(MatchStats, TwoKillsOfOneKillerInOneFrameBothCount) {
  Start(3);
  const std::string killer = mc->net(2).nickname();
  // Both victims' phones read the same old count and race to raise it.
  Kill(0, 2);
  Kill(1, 2);
  mc->Step(10);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(Count(i, killer), nullptr);
    EXPECT_EQ(Count(i, killer)->asInt(), 2) << i;
    EXPECT_EQ(Shown(i), (std::vector<std::pair<std::string, int>>{{killer, 2}})) << i;
    // This total travels by its own call, apart from the room's count, so an update lost in one
    // would not show in the other.
    EXPECT_EQ(Stats(i, 2)->kills, 2) << i;
  }
}

TEST_F(MatchStats, ALateJoinerSeesTheSixBestAndTheLatestTotals) {
  Start(2);
  // Seven counts beside the room's own keys.
  net::Props counts{{"scene", net::Value(std::string("PlayerTestScene"))}, {"StartTime", net::Value(12.5)}};
  // N0 to N6 receive 10 to 16.
  for (int k = 0; k < 7; ++k) counts[KillLeaderboardManager::KeyOf("N" + std::to_string(k))] = net::Value(int32_t(10 + k));
  // This key does not come from KeyOf and so lacks the "kills:" prefix: it must be passed over as
  // no count at all, while the next two are counts with unusable values.
  counts["N3 bad"] = net::Value(std::string("not a count"));
  counts[KillLeaderboardManager::KeyOf("Bad")] = net::Value(std::string("lots"));
  counts[KillLeaderboardManager::KeyOf("Neg")] = net::Value(int32_t(-3));
  mc->With(0, [&] { mc->net(0).setRoomProps(counts); });
  // The killer uses 1-0-0 once and 3-0-0 twice, so the late joiner must find 3-0-0 as the
  // favourite, although it was not the first weapon used.
  Kill(0, 1, "1-0-0");
  Respawn(0);
  Kill(0, 1, "3-0-0");
  Respawn(0);
  Kill(0, 1, "3-0-0");
  mc->Step(10);

  // This phone saw none of the kills. What it shows can come only from the room's properties and
  // the buffered calls.
  int late = mc->AddClient();
  ASSERT_TRUE(mc->Connect(late));
  Enter(late);  // the room's buffer waits until the match scene has started
  ASSERT_TRUE(mc->JoinRoom(late, "match"));
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(late).size() == 3 && Copy(late, 1) && Copy(late, 1)->started(); }, 300));

  mc->Step(3);
  // Eight usable counts remain, 16 down to 10 and the killer's 3. Six fit, so the list ends at 11
  // and N0 with 10 just misses it.
  std::vector<std::pair<std::string, int>> best = {{"N6", 16}, {"N5", 15}, {"N4", 14},
                                                   {"N3", 13}, {"N2", 12}, {"N1", 11}};
  EXPECT_EQ(Shown(late), best) << "the seventh count and the killer's 3 are not among the six best";
  EXPECT_TRUE(mc->client(late).log().Contains("the room's count 'kills:Bad' is not a whole number"));
  EXPECT_TRUE(mc->client(late).log().Contains("the room's count 'kills:Neg' is negative"));
  PlayerStatsHandler* s = Stats(late, 1);
  EXPECT_EQ(s->kills, 3);
  EXPECT_EQ(s->nickname, mc->net(1).nickname());
  ASSERT_TRUE(s->favoriteWeapon);
  EXPECT_EQ(s->favoriteWeapon->name, "3-0-0");
  EXPECT_EQ(Stats(late, 0)->deaths, 3);
}

// Any player may write a count; the next kill neither wraps a count at the top
// nor builds on one below zero.
TEST_F(MatchStats, AKillOnACountAtTheTopOrBelowZero) {
  struct Case {
    int32_t before;
    int32_t after;
    const char* logged;
  };
  // One more than the largest int32 would overflow, so the count stays where it is. From -3 the
  // kill gives 1 and not -2: a negative count is taken as zero before the kill is added.
  const Case cases[] = {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), "at its largest"},
                        {-3, 1, "is negative"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Start(2);
    const std::string killer = mc->net(1).nickname();
    mc->With(0, [&] { mc->net(0).setRoomProps({{KillLeaderboardManager::KeyOf(killer), net::Value(c.before)}}); });
    mc->Step(5);
    Kill(0, 1);
    mc->Step(10);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(Count(i, killer), nullptr);
      EXPECT_EQ(Count(i, killer)->asInt(), c.after) << i;
    }
    // The victim's phone is the one that raises the count, so the message is in the log of client
    // 0.
    EXPECT_TRUE(mc->client(0).log().Contains(c.logged));
  }
}

TEST_F(MatchStats, TheBufferKeepsOneOfEachStatisticsCallPerView) {
  Start(2);
  mc->Step(5);
  // Taken after the start has settled, so that calls buffered by the spawning itself are not
  // counted as growth.
  long before = Buffered();
  PlayerStatsHandler* killer = Stats(1, 1);
  PlayerStatsHandler* killerHere = Stats(0, 1);  // the victim's phone sends the credit
  PlayerStatsHandler* victim = Stats(0, 0);
  for (int k = 0; k < 200; ++k) {
    mc->With(0, [&] {
      killerHere->view()->rpcTo(&PlayerStatsHandler::AddKillRPC, killerHere->view()->owner());
      // Every third call names 3-0-0, beginning with k = 0. It leads after the first call, ties at
      // one each after the second and loses to 1-0-0 at the third, so the favourite changes and
      // its buffered call has to be replaced rather than joined by another.
      killerHere->view()->rpcTo(&PlayerStatsHandler::AddKillWithWeaponRPC, killerHere->view()->owner(),
                                std::string(k % 3 ? "1-0-0" : "3-0-0"));
      victim->AddDeath();
    });
    mc->Step();
  }
  mc->Step(5);
  // No credit may be lost on the way: the buffer is kept small by replacing old totals, not by
  // dropping calls.
  EXPECT_EQ(killer->kills, 200);
  EXPECT_EQ(Stats(0, 1)->kills, 200);
  EXPECT_EQ(Stats(1, 0)->deaths, 200);
  // SyncStats of the killer and of the victim, WeaponNameToSprite of the killer.
  EXPECT_EQ(Buffered(), before + 3);
}

TEST_F(MatchStats, TheFavouriteIsTheMostUsedWeaponAndTiesKeepTheFirst) {
  Start(2);
  PlayerStatsHandler* s = Stats(1, 1);
  struct Step {
    const char* weapon;
    const char* favourite;
  };
  // After four kills both weapons stand at two, and the earlier favourite stays. The fifth makes
  // it three to two and 3-0-1 takes over. 9-9-9 is not counted, so it changes nothing.
  const Step steps[] = {{"1-2-0", "1-2-0"}, {"1-2-0", "1-2-0"}, {"3-0-1", "1-2-0"}, {"3-0-1", "1-2-0"},
                        {"3-0-1", "3-0-1"}, {"9-9-9", "3-0-1"}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.weapon);
    // The call goes from phone 0 to the owner on phone 1, which keeps the tally and passes the
    // favourite back.
    net::NetView* v = Stats(0, 1)->view();
    mc->With(0, [&] { v->rpcTo(&PlayerStatsHandler::AddKillWithWeaponRPC, v->owner(), std::string(st.weapon)); });
    mc->Step(3);
    EXPECT_EQ(s->favoriteWeaponName, st.favourite);
    ASSERT_TRUE(Stats(0, 1)->favoriteWeapon);
    EXPECT_EQ(Stats(0, 1)->favoriteWeapon->name, st.favourite) << "the other phone mirrors it";
  }
  EXPECT_TRUE(mc->client(1).log().Contains("not counted for the favourite"));
}

TEST_F(MatchStats, ForgedStatisticsCallsAreDropped) {
  Start(2);
  PlayerStatsHandler* onOwner = Stats(0, 0);
  PlayerStatsHandler* onOther = Stats(1, 0);
  struct Forged {
    const char* method;
    std::vector<net::Value> args;
  };
  // The arguments have the types and form of ordinary calls, so what must get them refused is the
  // sender, who does not own the character.
  const std::vector<Forged> forged = {
      {"SyncStats", {net::Value(int32_t(99)), net::Value(int32_t(99))}},
      {"Init_NickName", {net::Value(std::string("Fake")), net::Value(std::string("FF0000"))}},
      {"WeaponNameToSprite", {net::Value(std::string("3-0-0"))}},
      {"SetTuning", {net::Value(std::vector<net::Value>{net::Value(int32_t(1))}), net::Value(int32_t(0))}},
      {"Init_IdAccount", {net::Value(std::string("someone"))}},
  };
  for (const Forged& f : forged) {
    SCOPED_TRACE(f.method);
    // Phone 1 speaks for phone 0's character.
    mc->With(1, [&] { onOther->view()->rpc(f.method, net::Target::Others, f.args); });
    mc->Step(3);
    // All effects are checked after each call, whichever was sent. Loading graffiti would be the
    // sign that the account id had been accepted.
    EXPECT_EQ(onOwner->kills, 0);
    EXPECT_EQ(onOwner->nickname, mc->net(0).nickname());
    EXPECT_FALSE(onOwner->favoriteWeapon);
    EXPECT_FALSE(onOwner->carSprite);
    EXPECT_FALSE(onOwner->loadingGraffiti());
  }
  // The owner cannot credit itself with a kill.
  mc->With(0, [&] { onOwner->view()->rpcTo("AddKillRPC", mc->net(0).localActor()); });
  mc->Step(3);
  EXPECT_EQ(onOwner->kills, 0);
}

TEST_F(MatchStats, CarPicturesFromAPeerAreBoundsChecked) {
  Start(2);
  PlayerStatsHandler* s = Stats(1, 0);
  mc->With(0, [&] {
    // Index 1 picks the second skin for the first slot, while 99 and -1 leave their slots empty.
    // Five indices are sent, but only three slots are expected.
    Stats(0, 0)->view()->rpc(&PlayerStatsHandler::SetTuning, net::Target::Others, std::vector<int>{1, 99, -1, 2, 2}, 0);
    // The unknown car comes second, so the checks also show that it leaves the picture set by the
    // first call in place.
    Stats(0, 0)->view()->rpc(&PlayerStatsHandler::SetTuning, net::Target::Others, std::vector<int>{0}, 999);
    Stats(0, 0)->view()->rpc(&PlayerStatsHandler::SetColor, net::Target::Others,
                             net::Rest<std::string>(std::vector<std::string>{"FF0000FF", "nope", "00FF00FF", "0000FFFF", "FFFFFFFF"}));
  });
  mc->Step(3);
  // The expected pictures come from phone 1's own assets, because the handler under test lives on
  // that phone.
  auto* cars = mc->client(1).assets().Get<data::CarDataSO>("CarData");
  ASSERT_TRUE(cars && cars->GetCar(0));
  EXPECT_EQ(s->carSprite, cars->GetCar(0)->carSprite);
  ASSERT_EQ(s->spriteDetailCar.size(), 3u);
  EXPECT_EQ(s->spriteDetailCar[0], cars->GetCar(0)->tunings[0].skins[1].skinSprite);
  EXPECT_FALSE(s->spriteDetailCar[1]) << "an index past the skins keeps the slot";
  EXPECT_FALSE(s->spriteDetailCar[2]) << "a negative index keeps the slot";
  ASSERT_EQ(s->colorsCar.size(), 3u);
  EXPECT_EQ(s->colorsCar[0], engine::Color(1, 0, 0, 1));
  EXPECT_EQ(s->colorsCar[1], engine::Color::White()) << "a colour that does not parse stays";
  // The third colour is applied although the second did not parse, so one bad entry does not end
  // the list.
  EXPECT_EQ(s->colorsCar[2], engine::Color(0, 1, 0, 1));
  EXPECT_TRUE(mc->client(1).log().Contains("car number 999 is not in the car list"));
}

TEST_F(MatchStats, SixKillsInFifteenSecondsRetireTheFirstRowOnce) {
  Start(1);
  auto* feed = mc->scene(0).FindObjectOfType<rooms::KillFeedManager>();
  ASSERT_EQ(feed->killFeedPool.size(), 10u);
  auto add = [&](int k) {
    mc->With(0, [&] { feed->AddKillFeedEntry("K" + std::to_string(k), "FF0000", "1-0-0", "V", "zz"); });
  };
  // Five rows a second apart fill the feed while none has reached its fifteen seconds, so the
  // sixth has to push out K0 early.
  for (int k = 0; k < 5; ++k) {
    add(k);
    mc->RunFor(1);
  }
  // Kept before the sixth kill, because the row leaves the active list then and could no longer be
  // found there.
  KillFeedEntry* first = feed->activeKillFeeds.front().get();
  add(5);
  ASSERT_EQ(feed->activeKillFeeds.size(), 5u);
  EXPECT_FALSE(first->gameObject().activeSelf());
  // Ten rows less six taken plus one returned makes five.
  EXPECT_EQ(feed->killFeedPool.size(), 5u) << "ten rows: five shown, the retired one back once";
  auto rows = FeedRows(0);
  // Rows run from oldest to newest, so the front is now K1 and the back is the kill just added.
  EXPECT_EQ(rows.front().killerName, "K1");
  EXPECT_EQ(rows.back().killerName, "K5");
  EXPECT_EQ(rows.back().killerColor, engine::Color(1, 0, 0, 1));
  EXPECT_EQ(rows.back().victimColor, engine::Color::White()) << "a colour that does not parse leaves the text's";
  EXPECT_EQ(rows.back().weaponSpriteName, "1-0-0");
  EXPECT_EQ(feed->activeKillFeeds.back()->transform().GetSiblingIndex(), 0) << "the newest on top";
  // The first row's own timer runs out later: it is in the pool already and stays there once.
  mc->RunFor(15);
  EXPECT_TRUE(feed->activeKillFeeds.empty());
  // Ten and not eleven: had K0's old timer returned its row a second time, the pool would hold it
  // twice.
  EXPECT_EQ(feed->killFeedPool.size(), 10u);
}

TEST_F(MatchStats, AReusedFeedRowKeepsItsFullFifteenSeconds) {
  Start(1);
  auto* feed = mc->scene(0).FindObjectOfType<rooms::KillFeedManager>();
  // Two rows, one shown at a time: each kill retires the one before it early.
  while (feed->killFeedPool.size() > 2) feed->killFeedPool.pop_back();
  // With two rows and one shown, the row retired by B is the only one free when C arrives.
  feed->maxActiveKillFeeds = 1;
  auto add = [&](const char* killer, const char* weapon = "0-0-0") {
    mc->With(0, [&] { feed->AddKillFeedEntry(killer, "", weapon, "V", ""); });
  };
  // A is shown at 0 seconds, B at 5 and C at 10, in A's old row. A's timer would end at 15, C's
  // own at 25.
  add("A");
  KillFeedEntry* rowA = feed->activeKillFeeds.front().get();
  mc->RunFor(5);
  add("B");
  mc->RunFor(5);
  add("C", "9-9-9");  // the row A had, again
  ASSERT_EQ(feed->activeKillFeeds.front().get(), rowA);
  EXPECT_EQ(FeedRows(0).front().weaponSpriteName, "") << "an identifier naming no skin leaves no picture";
  // This reaches 24.5 seconds, past the end of A's timer and half a second short of C's.
  mc->RunFor(14.5f);
  ASSERT_EQ(FeedRows(0).size(), 1u) << "A's timer ran out meanwhile and left C alone";
  EXPECT_EQ(FeedRows(0).front().killerName, "C");
  // At 25.5 seconds C's own time is over, and both rows must be back in the pool.
  mc->RunFor(1);
  EXPECT_TRUE(FeedRows(0).empty());
  EXPECT_EQ(feed->killFeedPool.size(), 2u);
  // An empty pool drops the row.
  feed->killFeedPool.clear();
  add("D");
  EXPECT_TRUE(FeedRows(0).empty());
}

}  // namespace
}  // namespace playertest
