#pragma once
#include <algorithm>
#include <vector>

#include "platform/engine/Object.h"

namespace engine {

// An ordered list of weak handles (the registries use it): adding null or an entry that is
// already there does nothing, and entries whose object is gone are skipped
// (and dropped on the next change).
template <class T>
class RefList {
 public:
  bool Add(T* item) {
    if (!item || Contains(item)) return false;
    Prune();
    items_.emplace_back(item);
    return true;
  }
  bool Remove(const T* item) {
    if (!item) return false;
    size_t before = items_.size();
    std::erase_if(items_, [item](const Ref<T>& r) { return !r || r.get() == item; });
    return items_.size() != before;
  }
  bool Contains(const T* item) const {
    if (!item) return false;
    for (auto& r : items_)
      if (r.get() == item) return true;
    return false;
  }
  // Live entries only.
  int Count() const {
    int n = 0;
    for (auto& r : items_)
      if (r) ++n;
    return n;
  }
  // Live entries, in the order they were added.
  std::vector<T*> Items() const {
    std::vector<T*> out;
    for (auto& r : items_)
      if (T* p = r.get()) out.push_back(p);
    return out;
  }
  // Live entries of a more derived type.
  template <class U>
  std::vector<U*> ItemsOf() const {
    std::vector<U*> out;
    for (auto& r : items_)
      if (U* p = dynamic_cast<U*>(r.get())) out.push_back(p);
    return out;
  }
  void Clear() { items_.clear(); }
  void Prune() {
    std::erase_if(items_, [](const Ref<T>& r) { return !r; });
  }

 private:
  std::vector<Ref<T>> items_;
};

}  // namespace engine
