#pragma once
// The client's table of networked views by id. An entry holds the view's life
// token, so a destroyed view is never handed out even before it says goodbye.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/engine/Object.h"

namespace net {

class NetView;

class ViewRegistry {
 public:
  void Add(NetView& v);
  // Only this view's own entry goes; a newer view under the same id stays.
  void Remove(NetView& v);
  // The live view with this id, or null.
  NetView* Live(int id) const;
  // Ids in ascending order, taken before the walk so the callee may add or remove views.
  std::vector<int> Ids() const;
  // Every live view, in id order; the callee may change the table.
  void ForEachLive(const std::function<void(NetView&)>& fn) const;
  size_t size() const { return views_.size(); }

 private:
  struct Entry {
    NetView* view;
    std::weak_ptr<engine::LifeToken> life;
  };
  std::map<int, Entry> views_;
};

}  // namespace net
