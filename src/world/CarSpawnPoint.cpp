/*
 * Registers the list of spawn spots as a field of the component.
 */
#include "world/CarSpawnPoint.h"

namespace world {

void CarSpawnPoint::Fields(engine::FieldTable<CarSpawnPoint>& t) { t.field("spawnPoint", &CarSpawnPoint::spawnPoint); }

}  // namespace world
