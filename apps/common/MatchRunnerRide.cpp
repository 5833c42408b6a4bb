// The match's ride: phone 1's own car beside the row, phone 1 at its left door
// and phone 2 at its right one, and a pedestrian following phone 1; the script
// boards them, drives a loop, leans out to shoot and gets out.
#include <algorithm>
#include <sstream>

#include "MatchRunner.h"
#include "data/CarDataSO.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "rooms/PlayerManager.h"

namespace citygame {

namespace {

constexpr float kFollowerDelay = 0.3f;  // the follower starts following once it has started
constexpr const char* kRideCar = "Car_Van";  // two passenger seats: phone 2 and the follower

gameplay::PlayerController* OwnCharacter(engine::Client& c) {
  auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
  return hub ? hub->playerController.get() : nullptr;
}

void StandAt(gameplay::PlayerController& pc, engine::Vec3 p) {
  pc.transform().SetPosition(p);
  if (pc.rb && !pc.rb->isKinematic()) pc.rb->SetVelocity(engine::Vec3(0.0f));
}

}  // namespace

int MatchRunner::ParkForRide(int driver, int passenger) {
  engine::Client& c = runtime_->client(size_t(driver));
  engine::CurrentClientScope scope(c);
  auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
  gameplay::PlayerController* pc = OwnCharacter(c);
  if (!hub || !pc || !hub->carData) {
    engine::LogWarning("match: phone{0} has no character or car data for the ride", driver + 1);
    return 0;
  }
  const auto& cars = hub->carData->Cars;
  auto it = std::find_if(cars.begin(), cars.end(), [](const data::CarSO* s) { return s && s->name == kRideCar; });
  hub->carData->pickedCar = it == cars.end() ? 0 : int(it - cars.begin());
  hub->SpawnCar();
  const engine::Vec3 at = pc->transform().position();
  const engine::Vec3 parkAt = at + engine::Vec3(0, 0.3f, -2.5f);
  auto* car = hub->car ? hub->car->GetComponent<gameplay::CarController>() : nullptr;
  if (!car) {
    // No road point for the spawn button here: the job makes the same car itself.
    engine::GameObject* go = net::Client::For(c).instantiate(kRideCar, parkAt, gameplay::CarController::BodyRotation(0), 0);
    car = go ? go->GetComponent<gameplay::CarController>() : nullptr;
    if (car) car->_isPlayerOwner = true;  // the player's own: it stays when the camera moves off
  }
  if (!car) {
    engine::LogWarning("match: phone{0}'s own car could not be made for the ride", driver + 1);
    return 0;
  }
  // Parked behind the driver's place in the row, its nose along +x: its left door faces the row.
  car->transform().SetPositionAndRotation(parkAt, gameplay::CarController::BodyRotation(0));
  if (car->_rigidbody) car->_rigidbody->SetVelocity(engine::Vec3(0.0f));
  car->isFollowingWaypoints = false;
  auto door = [&](const char* name) {
    engine::Transform* t = car->transform().Find(name);
    engine::Vec3 p = t ? t->position() : at;
    return engine::Vec3(p.x, at.y, p.z);
  };
  StandAt(*pc, door("door1"));
  const engine::Vec3 right = door("door2");
  if (passenger >= 0) {
    engine::Client& c2 = runtime_->client(size_t(passenger));
    engine::CurrentClientScope scope2(c2);
    if (gameplay::PlayerController* second = OwnCharacter(c2)) StandAt(*second, right);
  }
  // The follower waits in line with the right exit, behind the car's tail, where its player sends it.
  engine::Transform* exitRight = car->ExitPoint(1);
  engine::Vec3 wait = (exitRight ? exitRight->position() : right) + engine::Vec3(-1.2f, 0, 0);
  wait.y = at.y;
  engine::GameObject* npc = net::Client::For(c).instantiate("NPC", wait, engine::QuatIdentity());
  const int follower = npc && npc->GetComponent<net::NetView>() ? npc->GetComponent<net::NetView>()->id() : 0;
  engine::LogMessage("match: phone{0}'s car {1} parked for the ride, follower {2}", driver + 1,
                     car->view() ? car->view()->id() : 0, follower);
  return follower;
}

void MatchRunner::StepRide() {
  const int n = int(runtime_->clientCount());
  if (rideStage_ >= 2 || remote() || n < 2) return;
  const float now = matchTime();
  const int pairs = std::clamp(options_.ridePairs, 1, (n + 1) / 2);
  if (rideStage_ == 0 && now + 1e-6f >= options_.rideAt) {
    rideStage_ = 1;
    // Phone 2k drives its own car, phone 2k + 1 sits beside it.
    for (int k = 0; k < pairs; ++k) followerIds_.push_back(ParkForRide(2 * k, 2 * k + 1 < n ? 2 * k + 1 : -1));
    return;
  }
  if (rideStage_ == 1 && now + 1e-6f >= options_.rideAt + kFollowerDelay) {
    rideStage_ = 2;
    for (int k = 0; k < int(followerIds_.size()); ++k) {
      engine::Client& c = runtime_->client(size_t(2 * k));
      engine::CurrentClientScope scope(c);
      net::NetView* v = followerIds_[size_t(k)] ? net::Client::For(c).findView(followerIds_[size_t(k)]) : nullptr;
      auto* npc = v ? v->gameObject().GetComponent<gameplay::NPCController>() : nullptr;
      gameplay::PlayerController* pc = OwnCharacter(c);
      if (!npc || !pc) continue;
      // Its player's: sent to the right door once the player is seated, it follows again afterwards.
      npc->followTarget = &pc->gameObject();
      npc->nextState = gameplay::NPCController::NPCState::Follow;
      pc->AddNPC(npc);
    }
  }
}

std::string MatchRunner::RideLine(int client) const {
  engine::Client& c = runtime_->client(size_t(client));
  std::ostringstream out;
  gameplay::PlayerController* pc = OwnCharacter(c);
  engine::Transform* seat = pc ? pc->transform().parent() : nullptr;
  std::string where = !seat ? "on foot" : seat->gameObject().name() == "Driver" ? "driver" : "passenger";
  out << where << "; cars";
  std::vector<std::pair<int, int>> owners;
  for (auto* car : c.scene().FindObjectsOfType<gameplay::CarController>())
    if (car->view() && car->view()->id()) owners.emplace_back(car->view()->id(), car->view()->owner());
  std::sort(owners.begin(), owners.end());
  if (owners.empty()) out << " none";
  for (auto& [id, owner] : owners) out << " " << id << ":" << owner;
  return out.str();
}

}  // namespace citygame
