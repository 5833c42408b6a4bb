#pragma once
// The world spawner on the match camera of every phone. It measures this
// phone's camera boxes every frame and, four times a second, fills the ring
// just outside what this phone's player sees (inside the yellow box, outside
// every player's green box): networked pedestrians and traffic cars owned
// here, and weapon pickups that exist on this phone only. Spawning is edge
// triggered: a spot makes an attempt only on the pass at which it enters the
// ring. It also installs the scene's networked object pool and throws the
// pedestrian out of a hijacked car.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/RefList.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"
#include "platform/net/CallbacksComponent.h"
#include "world/Waypoint.h"

namespace world {

class CarNPCManager;
class LocalPrefabPool;
class NPCManager;
class PlayerBoxes;
class TakeWeapon;
class WaypointManager;
class WeaponSpawnManager;

class NPCSpawner : public net::CallbacksComponent {
 public:
  static constexpr float kBoxHeight = 8.0f;
  static constexpr float kYellowMargin = 4.0f;  // the yellow box is the green one widened by this in x and z
  static constexpr int kMaxNPCPerPlayer = 20;
  static constexpr float kNpcClearance = 0.5f;  // no pedestrian made this close to another of ours
  static constexpr float kOverlapRadius = 1.0f;

  // ---- pedestrians ----
  engine::TemplateRef npcPrefab;
  engine::Ref<WaypointManager> waypointManager;
  engine::Ref<engine::Camera> mainCam;  // the camera on this object, at start
  int maxCountNPC = 10;                 // the room's pedestrian budget
  int maxNPCPerPlayer = 0;              // this phone's quota, recomputed every pass
  engine::Ref<NPCManager> npcManager;
  // ---- traffic ----
  engine::Ref<WaypointManager> waypointCarManager;
  std::vector<engine::TemplateRef> carPrefab;
  int maxCountCars = 5;
  int chanceSpawnCar = 10;  // percent per entering spot
  std::vector<engine::Ref<Waypoint>> validCarSpawnPoints;
  int spawnCarPointCounter = 0;
  engine::Ref<CarNPCManager> carNPCManager;
  // ---- pickups ----
  engine::Ref<WeaponSpawnManager> weaponSpawnManager;
  engine::TemplateRef weaponPrefab;
  int maxCountWeapons = 5;
  bool useHeightForSpawn = false;
  std::vector<std::string> excludedWeapons;
  std::vector<float> manualCategorySpawnChances;  // normalised in place
  std::vector<float> categorySpawnProbabilities;  // of the last pickup attempt
  int chanceSpawnWeapon = 10;                     // percent per entering spot
  float maxHeight = 3.8f;
  std::vector<engine::Ref<engine::Transform>> validWeaponSpawnPoints;
  int spawnWeaponPointCounter = 0;
  float category0Multiplier = 0.1f;
  int defaultFloor = 0;
  engine::Ref<engine::Transform> weaponsTr;  // parent of the pickups made here
  // ---- boxes and passes ----
  int screenWidth = 0, screenHeight = 0;  // at start; not read again
  engine::RefList<engine::Component> playerControllers;  // every player character, as PlayerBoxes
  float waypointUpdateInterval = 0.25f;
  float nextWaypointUpdate = 0;
  engine::Vec3 greenBoxSize{0.0f};   // (x, 8, z): the ground visible on screen
  engine::Vec3 yellowBoxSize{0.0f};  // the green box widened by 4 in x and z
  engine::Vec3 camPos{0.0f};         // the centre of both boxes
  int waypointsCounter = 0;
  std::vector<engine::Ref<Waypoint>> validWaypoints;

  // Strictly inside the box centred at `centre` with `size`, in x and z only.
  static bool IsWaypointInBox(const engine::Vec3& point, const engine::Vec3& centre, const engine::Vec3& size);
  // Inside this phone's yellow box and outside every listed player's green box.
  bool InRing(const engine::Vec3& point) const;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void onPlayerEntered(const net::Player& p) override;
  void onPlayerLeft(const net::Player& p) override;

  // Measures both boxes from the camera; nothing without a camera.
  void UpdateCameraBoxes();
  // One pass: the quota, then the pedestrian, car and pickup rings.
  void Pass();
  void UpdatePlayerControllersList();
  // The pedestrian thrown out of a hijacked car: made here without a quota check, then thrown.
  void InstantiateEjectionNPC(engine::Vec3 position, engine::Quat rotation, engine::GameObject* target);

  // Spawn attempts, one per spot entering the ring.
  void SpawnNPC();
  void SpawnCar(Waypoint& at);
  void SpawnWeapon(engine::Transform* spot);
  // The weapon category for a pickup at `height`; -1 for none.
  int PickCategory(float height);
  // The category weights around k in height mode, category 0 damped, not normalised.
  std::vector<float> WeightsAround(int k, int categories) const;
  void RefreshCategoryWeights(int categories);

  // Running player-list refreshes (tests wait on them).
  int playerListRetries() const;

  static void Fields(engine::FieldTable<NPCSpawner>& t);

 private:
  engine::Routine RetryPlayerList();
  // The room's player count, inactive seats left out.
  int RoomPlayerCount() const;
  // Warns once per problem in the pickup data, so a pass at 4 Hz does not flood the log.
  void WarnOnce(int which, const std::string& text);

  std::vector<engine::RoutineHandle> retries_;
  std::shared_ptr<LocalPrefabPool> pool_;
  unsigned warned_ = 0;
  // Scratch of the ring passes, kept to spare allocations.
  std::vector<Waypoint*> current_;
  std::vector<engine::Transform*> currentSpots_;
};

}  // namespace world
