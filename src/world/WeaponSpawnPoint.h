#pragma once
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Transform.h"

namespace world {

// A set of weapon pickup spots, each a scene object's position. Plain record.
struct WeaponSpawnPoint {
  std::vector<engine::Ref<engine::Transform>> spawnPointTransform;

  std::vector<engine::Vec3> Positions() const;

  static void Fields(engine::FieldTable<WeaponSpawnPoint>& t);
};

}  // namespace world
