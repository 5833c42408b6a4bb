// Traffic for the match until the world spawner fills the roads: AI cars on
// the road graph inside each owner's yellow box, owned by the phones in turn.
#include <algorithm>
#include <cmath>

#include "MatchRunner.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "world/CarNPCManager.h"
#include "world/NPCSpawner.h"
#include "world/TakeWeapon.h"
#include "world/Waypoint.h"
#include "world/WaypointManager.h"

namespace citygame {

namespace {
constexpr float kCarSpacing = 4.0f;  // one car length and a bit between two parked at the start
}

// Turn k goes to phone (first + k) % n, so with three phones, first 2 and count 4 the turns go to
// 2, 0, 1, 2. A turn that finds no free road point or no unused model is dropped with a warning,
// so true can still mean fewer than `count` cars. On false, the cars laid before the failure stay.
bool MatchRunner::SpawnTraffic(int count, int first) {
  const int n = int(runtime_->clientCount());
  std::vector<std::string> models;
  if (const engine::Json* data = options_.content->DataJson("CarData"))
    for (auto& name : (*data)["fields"]["Cars"]) models.push_back(name.get<std::string>());
  if (models.empty()) {
    error_ = "no car templates in the car data";
    return false;
  }
  // Cars made in this call alone; those from earlier calls are caught by the registry check
  // further down.
  std::vector<int> placed(size_t(n), 0);
  for (int k = 0; k < count; ++k) {
    const int i = (first + k) % n;
    engine::Client& c = runtime_->client(size_t(i));
    engine::CurrentClientScope scope(c);
    engine::Scene& scene = c.scene();
    auto* spawner = scene.FindObjectOfType<world::NPCSpawner>();
    auto* registry = scene.FindObjectOfType<world::CarNPCManager>();
    engine::GameObject* graphObject = scene.Find("WaypointsCars");
    auto* roads = graphObject ? graphObject->GetComponent<world::WaypointManager>() : nullptr;
    if (!spawner || !registry || !roads) {
      error_ = "the scene lacks the spawner, the traffic registry or the road graph";
      return false;
    }
    // Road points inside this phone's yellow box, clear of the cars already there.
    std::vector<engine::Vec3> parked;
    // Gathered afresh each turn, because a car laid earlier in this call takes up road points too.
    for (auto* car : scene.FindObjectsOfType<gameplay::CarController>()) parked.push_back(car->transform().position());
    std::vector<world::Waypoint*> spots;
    for (world::Waypoint* w : roads->AllWaypoints()) {
      if (!w || !world::NPCSpawner::IsWaypointInBox(w->position(), spawner->camPos, spawner->yellowBoxSize)) continue;
      bool clear = true;
      // One car too near rules the point out; a distance of exactly kCarSpacing still counts as
      // clear.
      for (const engine::Vec3& p : parked) clear = clear && engine::Magnitude(p - w->position()) >= kCarSpacing;
      if (clear) spots.push_back(w);
    }
    // The turn is lost rather than handed to the next phone.
    if (spots.empty()) {
      engine::LogWarning("match: no free road point in phone {0}'s yellow box for a car (box {1} x {2} at {3}, {4})", i + 1,
                         spawner->yellowBoxSize.x, spawner->yellowBoxSize.z, spawner->camPos.x, spawner->camPos.z);
      continue;
    }
    world::Waypoint* at = spots[size_t(c.rng().Range(0, int(spots.size())))];
    // Heading along a random next link, as the spawner lays traffic.
    float headingDeg = -90.0f;
    // The angle runs from +x towards +z, less 90: a link along +z gives 0, one along +x gives -90
    // and one along -x gives 90. Without a usable link the car keeps -90, as if heading along +x.
    if (!at->nextWaypoints.empty()) {
      world::Waypoint* next = at->nextWaypoints[size_t(c.rng().Range(0, int(at->nextWaypoints.size())))].get();
      engine::Vec3 d = next ? next->position() - at->position() : engine::Vec3(0.0f);
      // Two waypoints on the same spot give no direction to turn to.
      if (engine::Magnitude(d) > 0.00001f) headingDeg = std::atan2(d.z, d.x) * engine::kRad2Deg - 90.0f;
    }
    // One model of each per phone, as the spawner keeps it.
    std::string model;
    // The search starts at phone index plus cars placed and wraps round, so phones begin with
    // different models. With five models, phone index 1 with two placed tries 3, 4, 0, 1, 2.
    for (size_t m = 0; m < models.size() && model.empty(); ++m) {
      const std::string& name = models[(size_t(i) + size_t(placed[size_t(i)]) + m) % models.size()];
      bool taken = false;
      // A match at the start of the object's name is enough, so a name with something added after
      // the model's still counts as that model.
      for (auto* other : registry->CarControllersList.Items())
        taken = taken || other->gameObject().name().rfind(name, 0) == 0;
      if (!taken) model = name;
    }
    if (model.empty()) {
      engine::LogWarning("match: phone {0} has a car of every model already", i + 1);
      continue;
    }
    engine::GameObject* go =
        net::Client::For(c).instantiate(model, at->position(), engine::Euler(90.0f, 0.0f, headingDeg), 0);
    auto* car = go ? go->GetComponent<gameplay::CarController>() : nullptr;
    if (!car) {
      error_ = "the car '" + model + "' could not be created";
      return false;
    }
    // Counted only once the car exists, so a dropped turn does not move the model search on.
    ++placed[size_t(i)];
    // Without this entry the phone's next turn would not see the model as taken.
    registry->CarControllersList.Add(car);
    car->spawner = spawner;
    car->isFollowingWaypoints = true;
    car->npcControlled = true;
    car->carNPCManager = registry;
  }
  return true;
}

// Sums owned cars only, since counting the copies seen on other phones would count a car more than
// once.
bool MatchRunner::TopUpTraffic(int total) {
  int own = 0;
  for (int i = 0; i < int(runtime_->clientCount()); ++i) own += Cars(i).own;
  if (own >= total) return true;
  // Passing `own` as the first phone carries the rotation on: with three phones holding 4 of 6
  // cars, the two new ones go to phone indexes 1 and 2.
  return SpawnTraffic(total - own, own);
}

MatchRunner::CarCount MatchRunner::Cars(int client) const {
  CarCount out;
  if (client < 0 || size_t(client) >= runtime_->clientCount()) return out;
  for (auto* car : runtime_->client(size_t(client)).scene().FindObjectsOfType<gameplay::CarController>()) {
    if (car->isOwner()) ++out.own;
    else ++out.seen;
  }
  return out;
}

int MatchRunner::Pickups(int client) const {
  if (client < 0 || size_t(client) >= runtime_->clientCount()) return 0;
  return int(runtime_->client(size_t(client)).scene().FindObjectsOfType<world::TakeWeapon>().size());
}

std::vector<MatchRunner::CarState> MatchRunner::CarStates() const {
  std::vector<CarState> out;
  // Entries are grouped by phone in ascending order; within a phone they keep the scene's order
  // and are not sorted by view id.
  for (size_t i = 0; i < runtime_->clientCount(); ++i)
    for (auto* car : runtime_->client(i).scene().FindObjectsOfType<gameplay::CarController>(true)) {
      CarState s;
      s.client = int(i);
      s.viewId = car->view() ? car->view()->id() : 0;
      s.position = car->transform().position();
      s.yaw = car->Yaw();
      s.health = car->health;
      s.following = car->isFollowingWaypoints;
      s.reversing = car->isReversing;
      out.push_back(s);
    }
  return out;
}

}  // namespace citygame
