#pragma once
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "world/SpawnPoint.h"

namespace world {

// Sets of car spawn spots: scene data that no operation reads.
class CarSpawnPoint : public engine::Component {
 public:
  std::vector<SpawnPoint> spawnPoint;

  static void Fields(engine::FieldTable<CarSpawnPoint>& t);
};

}  // namespace world
