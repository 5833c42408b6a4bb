#pragma once
// What the world spawner needs of a car it lays on the roads: it hands the
// new car to the AI. The car itself lives in the gameplay layer above.
namespace world {

class CarNPCManager;
class NPCSpawner;

class TrafficCar {
 public:
  virtual ~TrafficCar() = default;
  // Follows the road graph under the AI, and leaves the registry once it is
  // outside this spawner's yellow box. Set on the creating client only.
  virtual void BecomeTraffic(NPCSpawner& spawner, CarNPCManager& registry) = 0;
};

}  // namespace world
