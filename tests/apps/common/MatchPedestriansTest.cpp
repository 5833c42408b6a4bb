// Pedestrians in whole matches of the shipped city: made around the row, owned
// in turn, mirrored on every phone, hit by the scripted fight, and in the hash.
#include "MatchPedestrians.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "DefaultMatch.h"
#include "MatchRunner.h"

namespace {

// Sets an exact pedestrian count on top of the default match; passing 0 gives a match with none,
// as the last comparison below needs.
citygame::MatchOptions WithPedestrians(int pedestrians, float seconds) {
  citygame::MatchOptions o = matchtest::DefaultMatch(seconds);
  o.pedestrians = pedestrians;
  o.tallyPedestrians = true;
  o.populate = false;  // these six are all there are
  return o;
}

// One long match supplies the evidence for ownership, mirroring, walking and fighting; two more
// runs then serve only to compare hashes.
TEST(MatchPedestrians, WalkTheCityOnEveryPhoneTakeTheFightsStrayShotsAndCountInTheHash) {
  citygame::MatchRunner m(WithPedestrians(6, 12));
  ASSERT_TRUE(m.Start()) << m.error();
  // Taken before the run, these states give the starting positions and first owners that the end
  // states are measured against.
  auto made = citygame::PedestrianStates(m.runtime());
  m.Run();
  auto end = citygame::PedestrianStates(m.runtime());
  ASSERT_EQ(end.size(), 18u) << "six pedestrians, each on three phones";
  std::map<int, int> ownedBy;
  std::map<int, citygame::PedestrianState> owners;
  for (auto& p : end)
    if (p.owner) {
      ++ownedBy[p.client];
      // Keyed by view, so a second owner of the same pedestrian would overwrite the first and
      // leave the size at 6. The sum of ownedBy would then be 7, which is why both are checked.
      owners[p.viewId] = p;
    }
  std::map<int, int> madeBy;
  for (auto& p : made)
    if (p.owner) ++madeBy[p.client];
  EXPECT_EQ(madeBy, (std::map<int, int>{{0, 2}, {1, 2}, {2, 2}})) << "made by the phones in turn";
  // A pedestrian walking out of its owner's view into another player's may change phones meanwhile.
  EXPECT_EQ(owners.size(), 6u) << "each has exactly one owner";
  EXPECT_EQ(ownedBy[0] + ownedBy[1] + ownedBy[2], 6);
  int walked = 0, hurt = 0;
  for (auto& p : end) {
    // Copies are compared with the owner's state of the same view; at() throws if a view has no
    // owner.
    const auto& o = owners.at(p.viewId);
    EXPECT_FLOAT_EQ(p.health, o.health) << "every copy takes the damage";
    if (!p.owner) EXPECT_LT(engine::Distance(p.position, o.position), 0.5f) << "mirrors follow the owner";
    if (p.owner && o.health < 100) ++hurt;
  }
  // Distance is the straight line from start to end, so a pedestrian that walked a loop may not
  // count. Four of the six are enough to pass.
  for (auto& p : made)
    if (p.owner && engine::Distance(p.position, owners.at(p.viewId).position) > 1.5f) ++walked;
  EXPECT_GE(walked, 4) << "they walk the city's graph on its navigation mesh";
  EXPECT_GE(hurt, 1) << "the row's shots reach a pedestrian beyond its ends";
  citygame::PedestrianDeeds all;
  // Deeds are kept per phone, so they are summed before the checks: it doesn't matter which phone
  // saw the fight.
  for (int i = 0; i < 3; ++i) {
    auto d = m.PedestrianDeedsOf(i);
    all.fled += d.fled;
    all.fell += d.fell;
    all.gotUp += d.gotUp;
  }
  EXPECT_GE(all.fled, 1) << "a hit pedestrian runs from its attacker";
  EXPECT_GE(all.fell, 1) << "a heavy shot knocks one down";
  EXPECT_GE(all.gotUp, 1) << "and it gets up again";
  EXPECT_NE(citygame::PedestrianLine(end, 1, m.PedestrianDeedsOf(1)).find("pedestrians " + std::to_string(ownedBy[1]) + " own"), std::string::npos);

  citygame::MatchRunner again(WithPedestrians(6, 12));
  ASSERT_TRUE(again.Start());
  again.Run();
  EXPECT_EQ(again.StateHash(), m.StateHash()) << "the same seed gives the same match, pedestrians included";
  citygame::MatchRunner none(WithPedestrians(0, 12));
  ASSERT_TRUE(none.Start());
  none.Run();
  EXPECT_NE(none.StateHash(), m.StateHash());
  EXPECT_TRUE(citygame::PedestrianStates(none.runtime()).empty());
}

}  // namespace
