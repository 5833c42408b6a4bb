/*
 * Turns the touches reported during a physics step into Enter, Stay and Exit changes. Add and
 * AddInjected append to found_; EndStep has FormPairs sort and merge those into one entry per key,
 * compares the result with pairs_ from the step before, then replaces pairs_. Both lists stay
 * sorted by key, which the comparison and Find's binary search rely on. EndPairsOf drops one
 * collider's pairs outside that cycle and hands their states back.
 */
#include "platform/physics/ContactTracker.h"

#include <algorithm>

namespace physics {

using engine::Vec3;

ContactTracker::Touching& ContactTracker::Push(const Side& a, const Side& b, bool trigger, bool hasPoint,
                                               const Vec3& point, const Vec3& normalTowardsA, float separation,
                                               float impulse) {
  // Sides are ordered by serial, so (a, b) and (b, a) share a key. With serials 7 and 3, b becomes
  // lo and the normal is flipped to point towards it.
  bool aIsLo = a.serial < b.serial;
  const Side& lo = aIsLo ? a : b;
  const Side& hi = aIsLo ? b : a;
  Touching t;
  t.key = PairKey{lo.serial, hi.serial, trigger};
  t.order = uint32_t(found_.size());
  t.lo = lo.collider;
  t.hi = hi.collider;
  t.relativeVelocity = hi.velocity - lo.velocity;
  t.hasPoint = hasPoint && !trigger;
  t.contact = {point, aIsLo ? normalTowardsA : -normalTowardsA, separation};
  t.appliedImpulse = impulse;
  t.injected = false;
  found_.push_back(t);
  return found_.back();
}

void ContactTracker::Add(const Side& a, const Side& b, bool trigger, bool hasPoint, const Vec3& point,
                         const Vec3& normalTowardsA, float separation, float impulse) {
  Push(a, b, trigger, hasPoint, point, normalTowardsA, separation, impulse);
}

void ContactTracker::AddInjected(const Side& a, const Side& b, bool trigger, const Vec3& point,
                                 const Vec3& normalTowardsA, const Vec3& relativeVelocity) {
  Touching& t = Push(a, b, trigger, true, point, normalTowardsA, 0, 0);
  t.injected = true;
  // Stored velocities are hi minus lo, so the given one changes sign when a is hi.
  t.relativeVelocity = a.serial < b.serial ? relativeVelocity : -relativeVelocity;
}

void ContactTracker::FormPairs(std::vector<PairEntry>& cur) {
  // std::sort is not stable; order keeps contacts of one pair as reported, which decides the ones
  // that fit under the cap.
  std::sort(found_.begin(), found_.end(), [](const Touching& x, const Touching& y) {
    return x.key != y.key ? x.key < y.key : x.order < y.order;
  });
  cur.clear();
  for (const Touching& t : found_) {
    if (cur.empty() || cur.back().key != t.key) {
      PairEntry e;
      e.key = t.key;
      e.st.lo = t.lo;
      e.st.hi = t.hi;
      e.st.trigger = t.key.trigger;
      e.st.relativeVelocity = t.relativeVelocity;
      cur.push_back(std::move(e));
    }
    PairState& ps = cur.back().st;
    // An injected contact brings its own relative velocity.
    if (t.injected) ps.relativeVelocity = t.relativeVelocity;
    // A pair without points still has its entry, so triggers get their changes too.
    if (!t.hasPoint || ps.contacts.size() >= kMaxContactsPerPair) continue;
    ps.contacts.push_back(t.contact);
    ps.impulse += t.contact.normal * t.appliedImpulse;
  }
  found_.clear();
}

void ContactTracker::EndStep(std::vector<Change>& triggers, std::vector<Change>& collisions) {
  std::vector<PairEntry> cur;
  cur.reserve(pairs_.size() + 16);
  FormPairs(cur);
  auto add = [&](const PairEntry& e, Phase ph) {
    Change c{e.key, ph, e.st.lo, e.st.hi, {}};
    if (ph == Phase::Exit) c.exitState = e.st;
    (e.key.trigger ? triggers : collisions).push_back(std::move(c));
  };
  size_t pi = 0, ci = 0;
  // Walks both sorted lists together. Old keys A, C and new keys A, B give Stay for A if it had
  // entered, Enter for B and Exit for C.
  while (pi < pairs_.size() || ci < cur.size()) {
    if (ci == cur.size() || (pi < pairs_.size() && pairs_[pi].key < cur[ci].key)) {
      if (pairs_[pi].st.entered) add(pairs_[pi], Phase::Exit);
      ++pi;
    } else if (pi == pairs_.size() || cur[ci].key < pairs_[pi].key) {
      add(cur[ci], Phase::Enter);
      ++ci;
    } else {
      // Carried over because cur replaces pairs_. Until the flag is set, a pair gets Enter again
      // each step and no Exit.
      cur[ci].st.entered = pairs_[pi].st.entered;
      add(cur[ci], cur[ci].st.entered ? Phase::Stay : Phase::Enter);
      ++pi;
      ++ci;
    }
  }
  pairs_ = std::move(cur);
}

// The pointer goes into pairs_, so EndStep or EndPairsOf may invalidate it.
PairEntry* ContactTracker::Find(const PairKey& k) {
  auto it = std::lower_bound(pairs_.begin(), pairs_.end(), k, [](const PairEntry& e, const PairKey& x) { return e.key < x; });
  return it != pairs_.end() && it->key == k ? &*it : nullptr;
}

std::vector<std::pair<PairState, bool>> ContactTracker::EndPairsOf(uint64_t serial) {
  std::vector<std::pair<PairState, bool>> ended;  // state, survivor is lo
  size_t w = 0;
  for (size_t r = 0; r < pairs_.size(); ++r) {
    PairEntry& e = pairs_[r];
    if (e.key.lo == serial || e.key.hi == serial) {
      if (e.st.entered) ended.emplace_back(std::move(e.st), e.key.hi == serial);
      continue;
    }
    // Survivors slide down in order, which keeps pairs_ sorted; the test avoids moving an entry
    // onto itself.
    if (w != r) pairs_[w] = std::move(e);
    ++w;
  }
  pairs_.resize(w);
  return ended;
}

}  // namespace physics
