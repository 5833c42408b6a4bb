#pragma once
// The pairs of colliders that touch, step by step: the points found in one
// step are grouped into pairs, and the pairs compared with the step before
// give each pair's enter, stay or exit. Pure bookkeeping; the world finds the
// points and delivers the changes to the objects' hooks.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/engine/Math.h"

namespace physics {

class Collider;

// A pair by the serials of its two colliders, lower first.
struct PairKey {
  uint64_t lo = 0, hi = 0;
  bool trigger = false;
  auto operator<=>(const PairKey&) const = default;
};

struct StoredContact {
  engine::Vec3 point;
  engine::Vec3 normal;  // towards lo
  float separation;
};

struct PairState {
  // Raw: a collider leaving the world ends its pairs first.
  Collider* lo = nullptr;
  Collider* hi = nullptr;
  bool trigger = false;
  bool entered = false;
  std::vector<StoredContact> contacts;
  engine::Vec3 impulse{0.0f};           // on lo
  engine::Vec3 relativeVelocity{0.0f};  // hi minus lo
};

struct PairEntry {
  PairKey key;
  PairState st;
};

class ContactTracker {
 public:
  static constexpr size_t kMaxContactsPerPair = 8;

  enum class Phase { Enter, Stay, Exit };
  struct Change {
    PairKey key;
    Phase phase;
    Collider* lo;
    Collider* hi;
    PairState exitState;  // exits carry the pair as it was last seen
  };

  // One side of a touching point.
  struct Side {
    Collider* collider;
    uint64_t serial;
    engine::Vec3 velocity;  // before the step
  };

  // A touching point of this step; the normal points towards `a`.
  void Add(const Side& a, const Side& b, bool trigger, bool hasPoint, const engine::Vec3& point,
           const engine::Vec3& normalTowardsA, float separation, float impulse);
  // A contact injected from outside, with the velocity of b relative to a.
  void AddInjected(const Side& a, const Side& b, bool trigger, const engine::Vec3& point,
                   const engine::Vec3& normalTowardsA, const engine::Vec3& relativeVelocity);

  // Ends the step: forms this step's pairs from the points added since the
  // last call and lists, in key order, each pair that entered, stayed or
  // exited, triggers and collisions apart.
  void EndStep(std::vector<Change>& triggers, std::vector<Change>& collisions);

  // The pair as this step left it; null when those two do not touch.
  PairEntry* Find(const PairKey& key);
  // A collider leaves: its pairs end. Returns those that had entered, each
  // with whether the side that stays is lo.
  std::vector<std::pair<PairState, bool>> EndPairsOf(uint64_t serial);

  size_t pairCount() const { return pairs_.size(); }

 private:
  // One touching point of this step, before pairs are formed.
  struct Touching {
    PairKey key;
    uint32_t order;  // found order, kept within a pair
    Collider* lo;
    Collider* hi;
    engine::Vec3 relativeVelocity;  // hi minus lo
    bool hasPoint;
    StoredContact contact;
    float appliedImpulse;
    bool injected;
  };

  Touching& Push(const Side& a, const Side& b, bool trigger, bool hasPoint, const engine::Vec3& point,
                 const engine::Vec3& normalTowardsA, float separation, float impulse);
  void FormPairs(std::vector<PairEntry>& cur);

  std::vector<PairEntry> pairs_;  // sorted by key
  std::vector<Touching> found_;
};

}  // namespace physics
