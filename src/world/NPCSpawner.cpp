/*
 * Populates the surroundings of this client's camera with pedestrians, traffic cars and weapon
 * pickups. Update refreshes the camera boxes and, at intervals, runs Pass, which collects for each
 * kind the spots in a ring around the camera but outside the players' boxes, and makes one attempt
 * for each spot new to the ring. The ring depends on playerControllers, which a routine rebuilds
 * until it agrees with the room's player count. Awake has to install the object pool before
 * networked objects are made, and OnDestroy takes it back.
 */
#include "world/NPCSpawner.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"
#include "platform/physics/PhysicsWorld.h"
#include "world/CarNPCManager.h"
#include "world/LocalPrefabPool.h"
#include "world/NPCManager.h"
#include "world/PlayerBoxes.h"
#include "world/TakeWeapon.h"
#include "world/TrafficCar.h"
#include "world/WaypointManager.h"
#include "world/WeaponSpawnManager.h"

namespace world {

namespace {

// Bit positions in warned_, used by WarnOnce. Kinds with the same value would silence each other,
// and a value must stay below the number of bits in warned_.
enum Warning : int {
  kNoCategories,
  kEmptyCategory,
  kNoSkin,
  kFewColours,
  kBadMaxHeight,
  kZeroWeights,
  kChanceCount,
  kNoPickupTemplate,
};

// The ring pass of one kind of spot: every scanned spot in the ring is current;
// one not yet known is appended to `valid` and makes an attempt; known spots no
// longer current are forgotten. Returns the count of `valid`.
template <class T, class Scan, class Attempt>
int RingPass(const NPCSpawner& s, std::vector<engine::Ref<T>>& valid, std::vector<T*>& current, Scan scan,
             Attempt attempt) {
  // With A and B known and B and C now in the ring, C is added and attempted, A is forgotten, and
  // the result is 2.
  current.clear();
  scan([&](T* spot, const engine::Vec3& at) {
    if (!s.InRing(at)) return;
    current.push_back(spot);
    // A spot that the scan yields twice is already known the second time, so it still gets one
    // attempt.
    for (auto& known : valid)
      if (known.get() == spot) return;
    // Stored before the attempt, whatever its outcome: a failed spot is not tried again until it
    // has left the ring and come back.
    valid.emplace_back(spot);
    attempt(spot);
  });
  // Runs after the scan, when `current` is complete; pruning earlier would drop spots not yet
  // scanned. Refs whose object is gone are dropped too.
  std::erase_if(valid, [&](const engine::Ref<T>& r) {
    return !r || std::find(current.begin(), current.end(), r.get()) == current.end();
  });
  return int(valid.size());
}

// Every waypoint of the district of `graph` that holds `at`; none outside every district.
template <class F>
void ForDistrictWaypoints(const WaypointManager* graph, const engine::Vec3& at, F&& f) {
  // Without a graph or district the scan yields nothing, and RingPass then forgets every spot it
  // knew.
  if (!graph) return;
  WaypointDistrict* d = graph->District(graph->GetDistrictIndex(at));
  if (!d) return;
  for (auto& g : d->waypointGroups)
    if (g)
      for (auto& w : g->waypoints)
        if (Waypoint* p = w.get()) f(p, p->position());
}

float Distance(const engine::Vec3& a, const engine::Vec3& b) { return engine::Magnitude(a - b); }

}  // namespace

void NPCSpawner::Fields(engine::FieldTable<NPCSpawner>& t) {
  t.field("npcPrefab", &NPCSpawner::npcPrefab)
      .field("waypointManager", &NPCSpawner::waypointManager)
      .field("maxCountNPC", &NPCSpawner::maxCountNPC)
      .field("npcManager", &NPCSpawner::npcManager)
      .field("waypointCarManager", &NPCSpawner::waypointCarManager)
      .field("carPrefab", &NPCSpawner::carPrefab)
      .field("maxCountCars", &NPCSpawner::maxCountCars)
      .field("chanceSpawnCar", &NPCSpawner::chanceSpawnCar)
      .field("carNPCManager", &NPCSpawner::carNPCManager)
      .field("weaponSpawnManager", &NPCSpawner::weaponSpawnManager)
      .field("weaponPrefab", &NPCSpawner::weaponPrefab)
      .field("maxCountWeapons", &NPCSpawner::maxCountWeapons)
      .field("useHeightForSpawn", &NPCSpawner::useHeightForSpawn)
      .field("excludedWeapons", &NPCSpawner::excludedWeapons)
      .field("manualCategorySpawnChances", &NPCSpawner::manualCategorySpawnChances)
      .field("chanceSpawnWeapon", &NPCSpawner::chanceSpawnWeapon)
      .field("maxHeight", &NPCSpawner::maxHeight)
      .field("weaponsTr", &NPCSpawner::weaponsTr)
      .field("waypointUpdateInterval", &NPCSpawner::waypointUpdateInterval)
      .field("category0Multiplier", &NPCSpawner::category0Multiplier)
      .field("defaultFloor", &NPCSpawner::defaultFloor);
}

// Compares x and z only; height plays no part. With centre.x 10 and size.x 4, x must lie strictly
// between 8 and 12, so a point on the edge is outside.
bool NPCSpawner::IsWaypointInBox(const engine::Vec3& point, const engine::Vec3& centre, const engine::Vec3& size) {
  return centre.x - size.x * 0.5f < point.x && point.x < centre.x + size.x * 0.5f &&
         centre.z - size.z * 0.5f < point.z && point.z < centre.z + size.z * 0.5f;
}

// A point is in the ring when it is inside this camera's yellow box and in no listed player's
// green box. With an empty player list the whole yellow box counts, so the list has to be kept
// current.
bool NPCSpawner::InRing(const engine::Vec3& point) const {
  if (!IsWaypointInBox(point, camPos, yellowBoxSize)) return false;
  for (engine::Component* c : playerControllers.Items())
    if (auto* p = dynamic_cast<const PlayerBoxes*>(c); p && IsWaypointInBox(point, p->BoxCentre(), p->GreenBox()))
      return false;
  return true;
}

void NPCSpawner::Awake() {
  // Before anything in the scene starts: every networked object of the match,
  // the first character included, comes from this scene's pool.
  pool_ = std::make_shared<LocalPrefabPool>(scene());
  net::Client::For(client()).setPool(pool_);
  // The city's graphs are generated without ids; the registries are the scene's only ones.
  if (!waypointManager)
    if (auto* go = scene().Find("WaypointsPedestrian")) waypointManager = go->GetComponent<WaypointManager>();
  // References that are already set are kept; the searches only fill the empty ones.
  if (!waypointCarManager)
    if (auto* go = scene().Find("WaypointsCars")) waypointCarManager = go->GetComponent<WaypointManager>();
  if (!npcManager) npcManager = scene().FindObjectOfType<NPCManager>(true);
  if (!carNPCManager) carNPCManager = scene().FindObjectOfType<CarNPCManager>(true);
  if (!weaponSpawnManager) weaponSpawnManager = scene().FindObjectOfType<WeaponSpawnManager>(true);
  if (npcManager && !npcManager->spawner) npcManager->spawner = &gameObject();
}

void NPCSpawner::OnDestroy() {
  // The scene goes: its pool goes with it, and the next scene starts from the default one.
  if (!pool_) return;
  auto& net = net::Client::For(client());
  // Another scene may have installed its own pool by now, so the client's pool is reset only if it
  // is still this one.
  if (&net.pool() == pool_.get()) net.setPool(nullptr);
  pool_.reset();
}

void NPCSpawner::Start() {
  mainCam = GetComponent<engine::Camera>();
  if (!mainCam) engine::LogError("NPCSpawner on '{0}': no camera on this object", gameObject().name());
  screenWidth = client().app().screenWidth;
  screenHeight = client().app().screenHeight;
  // The handle is kept so that playerListRetries can count the routines still running.
  retries_.push_back(StartRoutine(RetryPlayerList()));
  // Spots already in the ring at the first pass count as known and get no pickup.
  if (weaponSpawnManager)
    for (auto& set : weaponSpawnManager->weaponSpawnPoint)
      for (auto& spot : set.spawnPointTransform) {
        // All spots are entered, not just those in the ring. The first pass prunes the ones
        // outside, and those get their attempt when they enter the ring later.
        if (spot) validWeaponSpawnPoints.emplace_back(spot.get());
        else engine::LogWarning("Точка спавна недействительна!");
      }
  UpdateCameraBoxes();
}

void NPCSpawner::Update() {
  UpdateCameraBoxes();
  const float now = scene().time();
  if (now < nextWaypointUpdate) return;
  Pass();
  // Counted from this pass and not from the planned time, so a long frame leads to one late pass
  // and not to several in a row.
  nextWaypointUpdate = now + waypointUpdateInterval;
}

void NPCSpawner::UpdateCameraBoxes() {
  // Without a camera the boxes and camPos keep their last values.
  engine::Camera* cam = mainCam.get();
  if (!cam) return;
  engine::Vec3 pos = cam->transform().position();
  // The camera's distance from the plane y = 0 serves as the depth at which the two screen corners
  // are turned into world points.
  float h = std::fabs(pos.y);
  engine::Vec3 a = cam->ScreenToWorldPoint({0.0f, 0.0f, h});
  engine::Vec3 b = cam->ScreenToWorldPoint({float(screenWidth), float(screenHeight), h});
  greenBoxSize = {b.x - a.x, kBoxHeight, b.z - a.z};
  // The margin is added to the full width, so a box centred on the camera grows by half of it on
  // each side: a margin of 10 gives 5.
  yellowBoxSize = {b.x - a.x + kYellowMargin, kBoxHeight, b.z - a.z + kYellowMargin};
  camPos = pos;
}

void NPCSpawner::Pass() {
  const int n = playerControllers.Count();
  // The pedestrian limit is shared out among the players: with maxCountNPC 40 and 4 players, (40 -
  // 4) / 4 gives 9, before the cap on the next line. No players gives 0 and avoids a division by
  // zero.
  const int q = n >= 1 ? (maxCountNPC - n) / n : 0;
  maxNPCPerPlayer = q > 0 ? std::min(q, kMaxNPCPerPlayer) : 0;
  // With no allowance the pedestrian pass is skipped entirely, so validWaypoints and its counter
  // stay as they were.
  if (maxNPCPerPlayer > 0) {
    waypointsCounter = RingPass(
        *this, validWaypoints, current_,
        [&](auto&& f) { ForDistrictWaypoints(waypointManager.get(), camPos, f); }, [&](Waypoint*) { SpawnNPC(); });
  }
  // current_ can serve both waypoint passes because RingPass clears it first; the weapon spots are
  // transforms and need a list of their own.
  spawnCarPointCounter = RingPass(
      *this, validCarSpawnPoints, current_,
      [&](auto&& f) { ForDistrictWaypoints(waypointCarManager.get(), camPos, f); },
      [&](Waypoint* w) { SpawnCar(*w); });
  spawnWeaponPointCounter = RingPass(
      *this, validWeaponSpawnPoints, currentSpots_,
      [&](auto&& f) {
        if (!weaponSpawnManager) return;
        for (auto& set : weaponSpawnManager->weaponSpawnPoint)
          for (auto& spot : set.spawnPointTransform)
            if (engine::Transform* t = spot.get()) f(t, t->position());
      },
      [&](engine::Transform* t) { SpawnWeapon(t); });
}

// ---- pedestrians ------------------------------------------------------------------------------

void NPCSpawner::SpawnNPC() {
  // A scene without a pedestrian template has no pedestrians.
  if (npcPrefab.empty() || validWaypoints.empty() || !npcManager || npcManager->CountNpc() >= maxNPCPerPlayer) return;
  // A waypoint that has just left the ring may be drawn: it is pruned only at the end of the pass.
  Waypoint* w = validWaypoints[size_t(client().rng().Range(0, int(validWaypoints.size())))].get();
  // The draw is over all known waypoints, not the one whose arrival caused this call, and may hit
  // a ref whose object is gone.
  if (!w) return;
  const engine::Vec3 at = w->position();
  // A pedestrian of this client too close to the drawn waypoint ends the attempt; no other
  // waypoint is drawn.
  for (Pedestrian* p : npcManager->NPCControllersList.Items())
    if (Distance(p->transform().position(), at) < kNpcClearance) return;
  if (npcManager->CountNpc() >= maxNPCPerPlayer) return;
  engine::GameObject* go = net::Client::For(client()).instantiate(npcPrefab.name, at, engine::QuatIdentity(), 0);
  if (auto* ped = go ? go->GetComponent<Pedestrian>() : nullptr) npcManager->NPCControllersList.Add(ped);
}

// Makes the driver thrown out of a car. None of SpawnNPC's limits apply, but the new pedestrian
// joins the list and so counts against later spawns. It is created unrotated, and the given
// rotation goes to FallForwardTest.
void NPCSpawner::InstantiateEjectionNPC(engine::Vec3 position, engine::Quat rotation, engine::GameObject* target) {
  engine::GameObject* go =
      net::Client::For(client()).instantiate(npcPrefab.name, position, engine::QuatIdentity(), 0);
  Pedestrian* ped = go ? go->GetComponent<Pedestrian>() : nullptr;
  if (!ped) {
    // The hijack goes on without the thrown driver.
    engine::LogError("NPCSpawner: the thrown-out pedestrian '{0}' could not be made", npcPrefab.name);
    return;
  }
  if (npcManager) npcManager->NPCControllersList.Add(ped);
  ped->FallForwardTest(rotation, target);
}

// ---- traffic ----------------------------------------------------------------------------------

void NPCSpawner::SpawnCar(Waypoint& at) {
  // A scene without car templates has no traffic.
  if (carPrefab.empty()) return;
  engine::Client& c = client();
  // The roll gives 0 to 99, so chanceSpawnCar is a percentage: 30 lets the rolls 0 to 29 through,
  // and 0 lets none through.
  if (c.rng().Range(0, 100) >= chanceSpawnCar || !carNPCManager || carNPCManager->CountCars() >= maxCountCars) return;
  const engine::Vec3 pos = at.position();
  physics::QueryFilter cars;
  cars.layerMask = engine::Layers::GetMask({"Car"});
  cars.triggers = physics::QueryTriggers::Collide;
  // The list holds only this client's cars, so the physics query is what finds other objects on
  // the car layer; triggers are included.
  if (!physics::PhysicsWorld::Of(scene()).OverlapSphere(pos, kOverlapRadius, cars).empty()) return;

  // This default equals the heading toward +x: atan2 gives 0 there, less 90 is -90. A next
  // waypoint toward +z gives 90 - 90 = 0.
  float heading = -90.0f;
  if (!at.nextWaypoints.empty()) {
    Waypoint* next = at.nextWaypoints[size_t(c.rng().Range(0, int(at.nextWaypoints.size())))].get();
    const engine::Vec3 d = next ? next->position() - pos : engine::Vec3(0.0f);
    // A next link on the waypoint's own spot has no direction: the car keeps the default heading.
    if (engine::Magnitude(d) > 0.00001f) heading = std::atan2(d.z, d.x) * engine::kRad2Deg - 90.0f;
  }

  // One car of each model at a time: compared by the template each car was made
  // from, so that "Car1" never blocks "Car10".
  const engine::TemplateRef* model = nullptr;
  // At most as many draws as there are templates, which ends the loop even when every model is
  // taken. Draws may repeat, so this is not a search through all models.
  for (size_t tries = 0; tries < carPrefab.size() && !model; ++tries) {
    const engine::TemplateRef& pick = carPrefab[size_t(c.rng().Range(0, int(carPrefab.size())))];
    bool taken = false;
    for (engine::Component* car : carNPCManager->CarControllersList.Items())
      taken = taken || car->gameObject().templateName() == pick.name;
    if (!taken) model = &pick;
  }
  if (!model) {
    engine::LogWarning("Не удалось найти уникальный префаб машины.");
    return;
  }
  engine::GameObject* go =
      net::Client::For(c).instantiate(model->name, pos, engine::Euler(90.0f, 0.0f, heading), 0);
  auto* traffic = go ? go->GetComponent<TrafficCar>() : nullptr;
  if (!traffic) return;
  // The list stores plain components, so the TrafficCar pointer is cast across to its component
  // side. The car is entered before BecomeTraffic is called with the same manager.
  carNPCManager->CarControllersList.Add(dynamic_cast<engine::Component*>(traffic));
  traffic->BecomeTraffic(*this, *carNPCManager);
}

// ---- pickups ----------------------------------------------------------------------------------

void NPCSpawner::WarnOnce(int which, const std::string& text) {
  if (warned_ & (1u << which)) return;
  warned_ |= 1u << which;
  engine::LogWarning("{0}", text);
}

// Gives category k the most weight, and the others less the further they are from it. For k = 1 of
// 4 categories the weights are 0.5, 2, 0.5 and about 0.17, before category 0 is multiplied. They
// are not normalised; callers divide by the sum.
std::vector<float> NPCSpawner::WeightsAround(int k, int categories) const {
  std::vector<float> w(size_t(std::max(0, categories)));
  for (int i = 0; i < categories; ++i) {
    const int dist = std::abs(k - i);
    w[size_t(i)] = dist == 0 ? 2.0f : dist == 1 ? 0.5f : 0.5f / float(dist + 1);
  }
  if (!w.empty()) w[0] *= category0Multiplier;
  return w;
}

// Prepares the category chances and must run before PickCategory, which in manual mode reads
// manualCategorySpawnChances directly. That list is corrected in place, so later calls start from
// the corrected values.
void NPCSpawner::RefreshCategoryWeights(int categories) {
  categorySpawnProbabilities.clear();
  if (!useHeightForSpawn) {
    if (categories > 0 && int(manualCategorySpawnChances.size()) != categories) {
      WarnOnce(kChanceCount, "NPCSpawner: manualCategorySpawnChances has " +
                                 std::to_string(manualCategorySpawnChances.size()) + " chances for " +
                                 std::to_string(categories) + " weapon categories; the missing ones count as 0");
      // Resizing also cuts surplus chances, so the list has one entry for each category.
      manualCategorySpawnChances.resize(size_t(categories), 0.0f);
    }
    // A chance that is negative or not a number counts as 0.
    for (float& p : manualCategorySpawnChances)
      if (!(p > 0) || !std::isfinite(p)) p = 0;
    float s = 0;
    for (float p : manualCategorySpawnChances) s += p;
    // Too large a total is scaled down: 2, 1, 1 becomes 0.5, 0.25, 0.25.
    if (s > 1) {
      for (float& p : manualCategorySpawnChances) p /= s;
    } else if (s < 1 && !manualCategorySpawnChances.empty()) {
      // A shortfall is spread evenly, entries of 0 included: 0.5 and 0 lack 0.5, so each gains
      // 0.25 and the result is 0.75 and 0.25.
      const float add = (1 - s) / float(manualCategorySpawnChances.size());
      for (float& p : manualCategorySpawnChances) p += add;
    }
    categorySpawnProbabilities = manualCategorySpawnChances;
  } else {
    categorySpawnProbabilities = WeightsAround(defaultFloor, categories);
  }
  float sum = 0;
  for (float p : categorySpawnProbabilities) sum += p;
  // An empty list or one that adds up to 0 is left as it is, since dividing would give values that
  // are not numbers.
  if (sum > 0)
    for (float& p : categorySpawnProbabilities) p /= sum;
}

// Returns a category index from 0 to T - 1, or -1 when no pickup is to be made. Manual mode draws
// once from the authored chances; height mode first decides whether this height gets a pickup and
// then draws a category near its floor.
int NPCSpawner::PickCategory(float height) {
  const int T = weaponSpawnManager && weaponSpawnManager->weaponData
                    ? int(weaponSpawnManager->weaponData->WeaponsCategory.size())
                    : 0;
  if (T <= 0) return -1;
  engine::Rng& rng = client().rng();
  if (!useHeightForSpawn) {
    // Chances 0.5, 0.3, 0.2 and a draw of 0.6: the running sum passes 0.6 at 0.8, so category 1 is
    // chosen. The strict comparison keeps a leading chance of 0 from winning on a draw of 0.
    const float v = rng.Value();
    float run = 0;
    for (int i = 0; i < T && i < int(manualCategorySpawnChances.size()); ++i) {
      run += manualCategorySpawnChances[size_t(i)];
      if (run > v) return i;
    }
    // Reached when rounding leaves the running sum at or just below the draw, or when the list is
    // shorter than T.
    return T - 1;
  }
  // Compared below with 1 / (k + 1): on floor 2 only draws under one third go on to a category.
  const float v = rng.Value();
  int k = 0;
  if (maxHeight > 0 && std::isfinite(maxHeight)) {
    // Maps height to a floor index: with defaultFloor 0, maxHeight 12 and 4 categories, height 6
    // gives 2, and height 20 gives 6, clamped to 3. The clamp comes before the cast, so a huge
    // value cannot overflow int.
    const float f = std::floor((height + float(defaultFloor)) / maxHeight * float(T));
    k = std::isfinite(f) ? int(std::clamp(f, 0.0f, float(T - 1))) : 0;
  } else {
    WarnOnce(kBadMaxHeight, "NPCSpawner: maxHeight " + std::to_string(maxHeight) +
                                " gives no height scale; every spot counts as the ground floor");
  }
  // Higher floors give fewer pickups.
  if (v >= 1.0f / float(k + 1)) return -1;
  std::vector<float> w = WeightsAround(k, T);
  float sum = 0;
  for (float x : w) sum += x;
  if (!(sum > 0)) {
    WarnOnce(kZeroWeights, "NPCSpawner: the weapon category weights add up to 0; no pickup is made");
    return -1;
  }
  // A second draw is needed: the first is already known to be below 1 / (k + 1), and reusing it
  // would favour the low categories.
  const float v2 = rng.Value();
  float run = 0;
  for (int i = 0; i < T; ++i) {
    run += w[size_t(i)] / sum;
    if (run > v2) return i;
  }
  return T - 1;
}

void NPCSpawner::SpawnWeapon(engine::Transform* spot) {
  if (!spot) {
    engine::LogWarning("Точка спавна недействительна!");
    return;
  }
  WeaponSpawnManager* wsm = weaponSpawnManager.get();
  // A scene without a pickup template has no pickups.
  if (!wsm || weaponPrefab.empty()) return;
  data::WeaponDataSO* data = wsm->weaponData;
  const int T = data ? int(data->WeaponsCategory.size()) : 0;
  // Done before the chance roll, so the probabilities are refreshed even when no pickup follows.
  RefreshCategoryWeights(T);
  engine::Client& c = client();
  // The same 0 to 99 roll as for cars, joined with the limit on pickups that CountWeapons reports.
  if (c.rng().Range(0, 100) >= chanceSpawnWeapon || wsm->CountWeapons() >= maxCountWeapons) return;
  physics::QueryFilter weapons;
  weapons.layerMask = engine::Layers::GetMask({"Weapon"});
  weapons.triggers = physics::QueryTriggers::Collide;
  const engine::Vec3 at = spot->position();
  // A weapon object already near the spot blocks a second one from being put on top of it.
  if (!physics::PhysicsWorld::Of(scene()).OverlapSphere(at, kOverlapRadius, weapons).empty()) return;
  if (T == 0) {
    WarnOnce(kNoCategories, "NPCSpawner: the weapon data has no categories; no pickup is made");
    return;
  }
  // The spot's height selects the floor in height mode; manual mode ignores it.
  const int category = PickCategory(at.y);
  if (category < 0) return;
  const auto& list = data->WeaponsCategory[size_t(category)].weapon;
  if (list.empty()) {
    WarnOnce(kEmptyCategory, "NPCSpawner: weapon category " + std::to_string(category) + " has no weapons");
    return;
  }
  const data::WeaponSO* weapon = list[size_t(c.rng().Range(0, int(list.size())))];
  // Shares its warning kind with the empty category above, so whichever comes first silences the
  // other.
  if (!weapon) {
    WarnOnce(kEmptyCategory, "NPCSpawner: weapon category " + std::to_string(category) + " lists a missing weapon");
    return;
  }
  // Checked after the draw: an excluded weapon uses up the attempt, and no other weapon is drawn
  // in its place.
  if (std::find(excludedWeapons.begin(), excludedWeapons.end(), weapon->weaponName) != excludedWeapons.end()) {
    engine::LogMessage("Weapon {0} is excluded from spawning.", weapon->weaponName);
    return;
  }
  // Checked before anything is created, because the first skin's sprite is read below without
  // another test.
  if (weapon->skins.empty() || !weapon->skins[0].skinSprite) {
    WarnOnce(kNoSkin, "NPCSpawner: the weapon '" + weapon->weaponName + "' has no skin to show on a pickup");
    return;
  }
  // Made by the scene directly and not through the network client, unlike pedestrians and cars.
  engine::GameObject* go = scene().Instantiate(weaponPrefab.name, weaponsTr.get());
  TakeWeapon* pickup = go ? go->GetComponent<TakeWeapon>() : nullptr;
  if (!pickup) {
    WarnOnce(kNoPickupTemplate, "NPCSpawner: the pickup template '" + weaponPrefab.name + "' makes no TakeWeapon");
    // An object without the pickup component would stay in the scene without being counted, so it
    // is removed.
    if (go) scene().Destroy(go);
    return;
  }
  go->transform().SetPosition(at);
  if (pickup->weaponSprite) pickup->weaponSprite->sprite = weapon->skins[0].skinSprite;
  if (pickup->weaponBackgroundSprite) {
    // A category without a colour keeps the template's background; the pickup is still made.
    if (size_t(category) < wsm->colorBGWeapon.size())
      pickup->weaponBackgroundSprite->color = wsm->colorBGWeapon[size_t(category)];
    else
      WarnOnce(kFewColours, "NPCSpawner: no background colour for weapon category " + std::to_string(category));
  }
  wsm->TakeWeaponList.Add(pickup);
}

// ---- players ----------------------------------------------------------------------------------

int NPCSpawner::RoomPlayerCount() const {
  // The cast is needed because client() is not callable on a const object.
  const net::Room* room = net::Client::For(const_cast<NPCSpawner*>(this)->client()).room();
  if (!room) return 0;
  int n = 0;
  // Inactive players are left out, so the controller list can match the room without a controller
  // for them. With no room the count is 0.
  for (const net::Player& p : room->players)
    if (!p.inactive) ++n;
  return n;
}

void NPCSpawner::UpdatePlayerControllersList() {
  // Rebuilt from the scene each time, so departed players drop out and nobody is listed twice.
  playerControllers.Clear();
  for (PlayerBoxes* p : scene().FindObjectsOfType<PlayerBoxes>())
    playerControllers.Add(dynamic_cast<engine::Component*>(p));
  engine::LogMessage("Обновился список игроков! Кол-во контроллеров: {0}", playerControllers.Count());
}

// Rebuilds the player list until its size equals the room's player count on two checks in a row.
// With 3 active players and 2 controllers found it keeps looping; a mismatch on the second check
// starts again with the longer wait.
engine::Routine NPCSpawner::RetryPlayerList() {
  while (true) {
    co_await engine::Wait(2);
    UpdatePlayerControllersList();
    if (playerControllers.Count() != RoomPlayerCount()) continue;
    co_await engine::Wait(1);
    UpdatePlayerControllersList();
    if (playerControllers.Count() == RoomPlayerCount()) {
      engine::LogMessage("Список игроков успешно обновлен. Кол-во контроллеров: {0}", playerControllers.Count());
      co_return;
    }
  }
}

int NPCSpawner::playerListRetries() const {
  int n = 0;
  for (auto& r : retries_)
    if (r.running()) ++n;
  return n;
}

void NPCSpawner::onPlayerEntered(const net::Player&) {
  // Only finished handles are dropped; a routine still waiting runs on beside the new one.
  std::erase_if(retries_, [](const engine::RoutineHandle& r) { return !r.running(); });
  retries_.push_back(StartRoutine(RetryPlayerList()));
}

// One immediate rebuild, with no retry routine started.
void NPCSpawner::onPlayerLeft(const net::Player&) { UpdatePlayerControllersList(); }

}  // namespace world
