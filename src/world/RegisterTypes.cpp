/*
 * Adds the world's component classes to the one global registry, each under a string spelled like
 * its class. Only component classes appear: SpawnPoint is a plain record, and Pedestrian and
 * TrafficCar are abstract interfaces that cannot be instantiated, so none of the three has an
 * entry.
 */
#include "world/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "world/CarNPCManager.h"
#include "world/CarSpawnPoint.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"
#include "world/TakeWeapon.h"
#include "world/Waypoint.h"
#include "world/WaypointDistrict.h"
#include "world/WaypointGroup.h"
#include "world/WaypointManager.h"
#include "world/WeaponSpawnManager.h"

namespace world {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Waypoint>("Waypoint");
  r.Register<WaypointGroup>("WaypointGroup");
  r.Register<WaypointDistrict>("WaypointDistrict");
  r.Register<WaypointManager>("WaypointManager");
  r.Register<NPCManager>("NPCManager");
  r.Register<NPCSpawner>("NPCSpawner");
  r.Register<CarNPCManager>("CarNPCManager");
  r.Register<WeaponSpawnManager>("WeaponSpawnManager");
  r.Register<CarSpawnPoint>("CarSpawnPoint");
  r.Register<TakeWeapon>("TakeWeapon");
}

}  // namespace world
