// The contact bookkeeping on its own: points grouped into pairs, and pairs
// compared step to step, without a physics world.
#include "platform/physics/ContactTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using physics::ContactTracker;
using Phase = ContactTracker::Phase;
using engine::Vec3;

// Stand-ins for colliders: the tracker only keeps their addresses.
physics::Collider* Fake(int i) { return reinterpret_cast<physics::Collider*>(uintptr_t(0x1000 * i)); }
// The number serves as both address and id, and the id decides which side of a pair is lo.
ContactTracker::Side S(int i, Vec3 v = Vec3(0.0f)) { return {Fake(i), uint64_t(i), v}; }

// Writes each change as lo-hi:phase, such as 1-2:enter, in the order given, so the comparisons
// also pin down the order of the changes.
std::string Text(const std::vector<ContactTracker::Change>& changes) {
  std::string out;
  for (auto& c : changes) {
    out += std::to_string(c.key.lo) + "-" + std::to_string(c.key.hi) + ":";
    out += c.phase == Phase::Enter ? "enter " : c.phase == Phase::Stay ? "stay " : "exit ";
  }
  return out;
}

// Marks every listed pair as delivered, as the world does once it told the hooks.
void Deliver(ContactTracker& t, const std::vector<ContactTracker::Change>& changes) {
  // A pair that has just exited may be gone from the tracker, hence the check on Find.
  for (auto& c : changes)
    if (auto* p = t.Find(c.key)) p->st.entered = true;
}

TEST(ContactTrackerTest, PairsEnterStayAndExitStepByStep) {
  struct Step {
    std::vector<std::pair<int, int>> solid, trigger;
    const char* collisions;
    const char* triggers;
  };
  // Step 0 gives the pair as 2, 1 and still expects 1-2; step 1 adds two points for one pair and
  // expects a single stay. The trigger 1-3 is away for one step and so enters afresh in step 2.
  const Step steps[] = {
      {{{2, 1}}, {{3, 1}}, "1-2:enter ", "1-3:enter "},
      {{{1, 2}, {1, 2}}, {}, "1-2:stay ", "1-3:exit "},
      {{{1, 2}, {4, 1}}, {{3, 1}}, "1-2:stay 1-4:enter ", "1-3:enter "},
      {{}, {}, "1-2:exit 1-4:exit ", "1-3:exit "},
      {{}, {}, "", ""},
  };
  ContactTracker t;
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    for (auto [a, b] : s.solid) t.Add(S(a), S(b), false, true, Vec3(0.0f), Vec3(0, 1, 0), -0.01f, 0);
    for (auto [a, b] : s.trigger) t.Add(S(a), S(b), true, true, Vec3(0.0f), Vec3(0, 1, 0), 0, 0);
    std::vector<ContactTracker::Change> trig, col;
    // Closes the step: its pairs are compared with those of the step before, and triggers and
    // collisions come out separately.
    t.EndStep(trig, col);
    EXPECT_EQ(Text(col), s.collisions);
    EXPECT_EQ(Text(trig), s.triggers);
    Deliver(t, trig);
    Deliver(t, col);
  }
  EXPECT_EQ(t.pairCount(), 0u);
}

TEST(ContactTrackerTest, APairKeepsItsPointsTowardsLoAndItsVelocity) {
  ContactTracker t;
  for (int i = 0; i < 10; ++i)
    t.Add(S(5, Vec3(1, 0, 0)), S(2, Vec3(0, 0, 3)), false, true, Vec3(float(i), 0, 0), Vec3(0, 1, 0), -0.01f, 2.0f);
  std::vector<ContactTracker::Change> trig, col;
  t.EndStep(trig, col);
  // The key is the lower id, the higher id and whether the pair is a trigger.
  physics::PairEntry* p = t.Find({2, 5, false});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->st.lo, Fake(2));
  ASSERT_EQ(p->st.contacts.size(), ContactTracker::kMaxContactsPerPair) << "the points beyond the bound are dropped";
  EXPECT_EQ(p->st.contacts[0].point.x, 0.0f) << "in the order found";
  EXPECT_EQ(p->st.contacts[0].normal, Vec3(0, -1, 0)) << "the normal pointed at 5, the hi side";
  // Side 5 is hi, so this is (1, 0, 0) - (0, 0, 3).
  EXPECT_EQ(p->st.relativeVelocity, Vec3(1, 0, -3)) << "hi minus lo";
  // Eight points are kept, each with an impulse of 2 along the flipped normal: 8 * 2 * -1 = -16.
  // The two dropped points add nothing.
  EXPECT_EQ(p->st.impulse, Vec3(0, -16, 0));

  // An injected contact brings its own velocity, given as b relative to a.
  t.AddInjected(S(5), S(2), false, Vec3(0.0f), Vec3(0, 1, 0), Vec3(0, 0, 7));
  t.EndStep(trig, col);
  p = t.Find({2, 5, false});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->st.relativeVelocity, Vec3(0, 0, -7));
}

TEST(ContactTrackerTest, ALeavingColliderEndsItsPairsAndNamesTheSurvivor) {
  ContactTracker t;
  t.Add(S(1), S(2), false, true, Vec3(0.0f), Vec3(0, 1, 0), 0, 0);
  t.Add(S(2), S(3), true, true, Vec3(0.0f), Vec3(0, 1, 0), 0, 0);
  t.Add(S(1), S(3), false, true, Vec3(0.0f), Vec3(0, 1, 0), 0, 0);
  std::vector<ContactTracker::Change> trig, col;
  t.EndStep(trig, col);
  Deliver(t, col);  // the trigger pair is never delivered
  // Collider 2 is in two pairs. Both are removed, but only 1-2 was marked as entered, so 2-3 goes
  // without an exit.
  auto ended = t.EndPairsOf(2);
  ASSERT_EQ(ended.size(), 1u) << "only pairs that had entered end with an exit";
  EXPECT_EQ(ended[0].first.hi, Fake(2));
  EXPECT_TRUE(ended[0].second) << "the survivor, 1, is lo";
  EXPECT_EQ(t.pairCount(), 1u);
  EXPECT_NE(t.Find({1, 3, false}), nullptr);
}

}  // namespace
