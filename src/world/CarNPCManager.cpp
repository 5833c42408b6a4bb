#include "world/CarNPCManager.h"

namespace world {

// Nothing authored: the list fills while the match runs.
void CarNPCManager::Fields(engine::FieldTable<CarNPCManager>&) {}

}  // namespace world
