/*
 * Keeps views by id and hands them out only while their life token says they are alive.
 */
#include "platform/net/ViewRegistry.h"

#include "platform/net/NetView.h"

namespace net {

void ViewRegistry::Add(NetView& v) { views_[v.id()] = Entry{&v, v.lifeToken()}; }

void ViewRegistry::Remove(NetView& v) {
  auto it = views_.find(v.id());
  // Another view may have been added under the id since; its entry must stay.
  if (it != views_.end() && it->second.view == &v) views_.erase(it);
}

NetView* ViewRegistry::Live(int id) const {
  auto it = views_.find(id);
  if (it == views_.end()) return nullptr;
  // The token is tested before the pointer is used, as the view may be gone.
  auto life = it->second.life.lock();
  // Alive is enough: a pool's recycling makes game Refs stale, not the service's own entry.
  if (!life || !life->alive || it->second.view->id() != id) return nullptr;
  return it->second.view;
}

std::vector<int> ViewRegistry::Ids() const {
  std::vector<int> ids;
  ids.reserve(views_.size());
  for (auto& [id, e] : views_) ids.push_back(id);
  return ids;
}

void ViewRegistry::ForEachLive(const std::function<void(NetView&)>& fn) const {
  // Ids() is a copy, so fn may add or remove views; Live skips those gone by then.
  for (int id : Ids())
    if (NetView* v = Live(id)) fn(*v);
}

}  // namespace net
