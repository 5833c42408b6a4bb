/*
 * Turns lists of scene-object references into positions, read at the moment of the call.
 */
#include "world/SpawnPoint.h"

namespace world {

std::vector<engine::Vec3> LivePositions(const std::vector<engine::Ref<engine::Transform>>& spots) {
  std::vector<engine::Vec3> out;
  // Dead references leave no gap: for A, dead, C the result has two entries, with C at index 1.
  for (auto& t : spots)
    if (t) out.push_back(t->position());
  return out;
}

std::vector<engine::Vec3> SpawnPoint::Positions() const { return LivePositions(spawnPointTransform); }

void SpawnPoint::Fields(engine::FieldTable<SpawnPoint>& t) {
  t.field("spawnPointTransform", &SpawnPoint::spawnPointTransform);
}

}  // namespace world
