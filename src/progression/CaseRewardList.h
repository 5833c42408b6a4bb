#pragma once
// The entries of one case opening. An entry may stand for several copies of
// itself; its chance in the draw (and in every roulette tick) is its copies
// over the list's size, as if each copy were stored on its own. Each entry
// also keeps where it came from in the data asset, so the prize is applied to
// that very item and not looked up again by picture or name.
#include <cstddef>
#include <vector>

#include "platform/engine/Rng.h"
#include "progression/CaseReward.h"

namespace progression {

// Indices into the data asset the case changes; -1 where they do not apply.
struct RewardHolder {
  int category = -1;  // weapon category (ammo, skin and weapon entries)
  int item = -1;      // weapon in its category, car in Cars, graffiti in graffiti
  int slot = -1;      // tuning slot of the car
  int skin = -1;      // skin of the weapon or of the tuning slot
};

class CaseRewardList {
 public:
  struct Entry {
    CaseReward reward;
    int copies = 1;
    RewardHolder holder;
  };

  void Add(CaseReward reward, int copies, RewardHolder holder = {});

  // Copies in all.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The chance of entry i in one draw.
  double Chance(size_t entry) const;

  // The entry that copy `index` (0 <= index < size) belongs to.
  const Entry& AtCopy(size_t index) const;
  // A uniform draw over the copies; the list must not be empty.
  const Entry& Draw(engine::Rng& rng) const;

 private:
  std::vector<Entry> entries_;
  std::vector<size_t> ends_;  // running total of copies after each entry
  size_t size_ = 0;
};

}  // namespace progression
