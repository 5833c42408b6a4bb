#pragma once
// Stand-in until the world spawner arrives: the camera boxes the character
// copies into its state stream and the road points the own car starts from.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"
#include "world/Waypoint.h"

namespace world {

class NPCSpawner : public engine::Component {
 public:
  engine::Vec3 greenBoxSize{0.0f};                       // stand-in
  engine::Vec3 camPos{0.0f};                             // stand-in
  std::vector<engine::Ref<Waypoint>> validCarSpawnPoints;  // stand-in
};

}  // namespace world
