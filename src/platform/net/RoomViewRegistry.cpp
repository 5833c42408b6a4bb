/*
 * Keeps which networked views a room has, who owns each and which are gone. Ids below kIdsPerActor
 * are scene views, which exist until removed; higher ids belong to instantiated objects. An object
 * is stored in objects_ under its first view id, and viewRoot_ leads from each of its views back
 * to it, so both maps must change together.
 */
#include "platform/net/RoomViewRegistry.h"

namespace net {

// upper_bound finds the first run starting after id, so only the run before it can hold id.
bool SceneRemovals::Contains(int32_t id) const {
  auto it = runs_.upper_bound(id);
  if (it == runs_.begin()) return false;
  --it;
  return id <= it->second.last;
}

void SceneRemovals::Add(int32_t id, int sender) {
  if (Contains(id)) return;
  auto next = runs_.upper_bound(id);
  auto prev = next == runs_.begin() ? runs_.end() : std::prev(next);
  // With ids 5 to 7 removed by actor 2, adding 8 for actor 2 extends the run to 5 to 8; for actor
  // 3 it starts a new run, since a run names one sender.
  bool joinPrev = prev != runs_.end() && prev->second.last == id - 1 && prev->second.sender == sender;
  bool joinNext = next != runs_.end() && next->first == id + 1 && next->second.sender == sender;
  if (joinPrev && joinNext) {
    prev->second.last = next->second.last;
    runs_.erase(next);
  } else if (joinPrev) {
    prev->second.last = id;
  } else if (joinNext) {
    // The map key is the run's first id, so growing downwards means reinserting the run under id.
    Run run = next->second;
    runs_.erase(next);
    runs_.emplace(id, run);
  } else {
    runs_.emplace(id, Run{id, sender});
  }
}

bool RoomViewRegistry::Known(int32_t id) const {
  if (id <= 0) return false;
  if (id < kIdsPerActor) return !removed_.Contains(id);
  return viewRoot_.count(id) > 0;
}

int RoomViewRegistry::OwnerOf(int32_t id) const {
  if (id < kIdsPerActor) {
    auto it = sceneOwners_.find(id);
    return it == sceneOwners_.end() ? 0 : it->second;
  }
  auto root = viewRoot_.find(id);
  if (root == viewRoot_.end()) return 0;
  const Object& o = objects_.at(root->second);
  for (size_t i = 0; i < o.created.ids.size(); ++i)
    if (o.created.ids[i] == id) return o.owners[i];
  return 0;
}

int32_t RoomViewRegistry::RootOf(int32_t id) const {
  auto it = viewRoot_.find(id);
  return it == viewRoot_.end() ? 0 : it->second;
}

// The object needs as many owners as ids, because OwnerOf walks both by one index.
void RoomViewRegistry::Add(Object o) {
  for (int32_t id : o.created.ids) viewRoot_[id] = o.root();
  int32_t root = o.root();
  objects_[root] = std::move(o);
}

void RoomViewRegistry::Remove(int32_t root) {
  auto it = objects_.find(root);
  if (it == objects_.end()) return;
  for (int32_t id : it->second.created.ids) viewRoot_.erase(id);
  objects_.erase(it);
}

void RoomViewRegistry::ClearObjects() {
  objects_.clear();
  viewRoot_.clear();
}

void RoomViewRegistry::SetOwner(int32_t id, int owner) {
  if (id < kIdsPerActor) {
    sceneOwners_[id] = owner;
    return;
  }
  auto root = viewRoot_.find(id);
  if (root == viewRoot_.end()) return;
  Object& o = objects_.at(root->second);
  for (size_t i = 0; i < o.created.ids.size(); ++i)
    if (o.created.ids[i] == id) o.owners[i] = owner;
}

void RoomViewRegistry::RemoveSceneView(int32_t id, int sender) {
  sceneOwners_.erase(id);
  removed_.Add(id, sender);
}

std::vector<int32_t> RoomViewRegistry::ObjectsOf(int actor) const {
  std::vector<int32_t> out;
  for (auto& [root, o] : objects_)
    if (!o.owners.empty() && o.owners[0] == actor) out.push_back(root);
  return out;
}

void RoomViewRegistry::ReleaseSceneViewsOf(int actor) {
  std::erase_if(sceneOwners_, [actor](auto& e) { return e.second == actor; });
}

}  // namespace net
