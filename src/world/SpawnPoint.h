#pragma once
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Transform.h"

namespace world {

// A set of spawn spots, each a scene object's position. Plain record.
struct SpawnPoint {
  std::vector<engine::Ref<engine::Transform>> spawnPointTransform;

  // The spots whose objects still exist, in order.
  std::vector<engine::Vec3> Positions() const;

  static void Fields(engine::FieldTable<SpawnPoint>& t);
};

// The live positions of a list of spots.
std::vector<engine::Vec3> LivePositions(const std::vector<engine::Ref<engine::Transform>>& spots);

}  // namespace world
