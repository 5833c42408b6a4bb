/*
 * Keeps weighted entries beside a running total of copies, so a draw picks one copy number and
 * finds its entry by binary search.
 */
#include "progression/CaseRewardList.h"

#include <algorithm>

namespace progression {

void CaseRewardList::Add(CaseReward reward, int copies, RewardHolder holder) {
  if (copies <= 0) return;
  entries_.push_back({std::move(reward), copies, holder});
  size_ += size_t(copies);
  ends_.push_back(size_);
}

double CaseRewardList::Chance(size_t entry) const {
  if (entry >= entries_.size() || size_ == 0) return 0.0;
  return double(entries_[entry].copies) / double(size_);
}

const CaseRewardList::Entry& CaseRewardList::AtCopy(size_t index) const {
  // After adding 60 and 40 copies the ends are 60 and 100: index 59 gives entry 0, index 60 entry
  // 1.
  auto it = std::upper_bound(ends_.begin(), ends_.end(), index);
  size_t i = it == ends_.end() ? entries_.size() - 1 : size_t(it - ends_.begin());
  return entries_[i];
}

const CaseRewardList::Entry& CaseRewardList::Draw(engine::Rng& rng) const {
  return AtCopy(size_t(rng.Range(0, int(size_))));
}

}  // namespace progression
