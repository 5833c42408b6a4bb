#pragma once
// The room's side of its networked views: instantiated objects and their views,
// scene views handed to a player, and scene views removed for good.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/Protocol.h"

namespace net {

// Scene views removed in a room: never forgotten, kept as runs of ids.
class SceneRemovals {
 public:
  bool Contains(int32_t id) const;
  void Add(int32_t id, int sender);
  template <class F>
  void ForEach(F&& f) const {
    for (auto& [first, run] : runs_)
      for (int64_t id = first; id <= run.last; ++id) f(int32_t(id), run.sender);
  }
  size_t runs() const { return runs_.size(); }

 private:
  struct Run {
    int32_t last;
    int sender;
  };
  std::map<int32_t, Run> runs_;  // by first id
};

class RoomViewRegistry {
 public:
  struct Object {
    proto::Instantiated created;  // as it was created: its owner then is its creator
    std::vector<int32_t> owners;  // of each view, now
    uint64_t seq = 0;             // its creation record in the room buffer
    int32_t root() const { return created.ids.empty() ? 0 : created.ids[0]; }
  };

  bool Known(int32_t id) const;
  // 0 for a view of the room (its master controls it).
  int OwnerOf(int32_t id) const;
  // The first view of the object holding an instantiated view; 0 when none does.
  int32_t RootOf(int32_t id) const;

  void Add(Object o);
  void Remove(int32_t root);
  void ClearObjects();
  void SetOwner(int32_t id, int owner);
  void RemoveSceneView(int32_t id, int sender);
  // Objects whose first view the actor owns.
  std::vector<int32_t> ObjectsOf(int actor) const;
  // Scene views the actor held go back to the room.
  void ReleaseSceneViewsOf(int actor);

  const std::map<int32_t, Object>& objects() const { return objects_; }
  const std::map<int32_t, int32_t>& sceneOwners() const { return sceneOwners_; }
  const SceneRemovals& removedSceneViews() const { return removed_; }

 private:
  std::map<int32_t, Object> objects_;               // by first view
  std::unordered_map<int32_t, int32_t> viewRoot_;   // instantiated view -> its object's first view
  std::map<int32_t, int32_t> sceneOwners_;          // scene views handed to a player
  SceneRemovals removed_;
};

}  // namespace net
