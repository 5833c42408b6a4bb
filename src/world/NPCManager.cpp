/*
 * Registers only the spawner reference; the pedestrian list is not a registered field.
 */
#include "world/NPCManager.h"

namespace world {

void NPCManager::Fields(engine::FieldTable<NPCManager>& t) { t.field("spawner", &NPCManager::spawner); }

}  // namespace world
