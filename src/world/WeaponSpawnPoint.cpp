/*
 * Turns a set's spot references into positions through LivePositions and binds the list to its
 * field name.
 */
#include "world/WeaponSpawnPoint.h"

#include "world/SpawnPoint.h"

namespace world {

std::vector<engine::Vec3> WeaponSpawnPoint::Positions() const { return LivePositions(spawnPointTransform); }

void WeaponSpawnPoint::Fields(engine::FieldTable<WeaponSpawnPoint>& t) {
  t.field("spawnPointTransform", &WeaponSpawnPoint::spawnPointTransform);
}

}  // namespace world
