/*
 * Launches a networked rocket: the net client creates the prefab, and Rocket::Initialize receives
 * the flight direction along with the shooter's view id, weapon name and damage.
 */
#include "gameplay/player/PlayerController.h"
#include "gameplay/player/Rocket.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace gameplay {

void PlayerController::SpawnRocket(engine::Vec3 spawnPosition, engine::Vec3 targetPoint, float rocketSpeed,
                                   float damage) {
  if (!view_ || !engine::IsFinite(spawnPosition) || !engine::IsFinite(targetPoint)) return;
  engine::GameObject* go =
      net::Client::For(client()).instantiate(rocketPrefab.name, spawnPosition, engine::QuatIdentity());
  auto* rocket = go ? go->GetComponent<Rocket>() : nullptr;
  if (!rocket) {
    engine::LogError("PlayerController: the rocket '{0}' could not be launched", rocketPrefab.name);
    return;
  }
  targetPoint.y -= 0.05f;
  engine::Vec3 d = targetPoint - spawnPosition;
  float length = engine::Magnitude(d);
  // Dividing by a length near zero would give a useless direction, so it stays zero; the yaw is
  // then atan2(0, 0), which is 0.
  engine::Vec3 dir = length < 0.00001f ? engine::Vec3(0.0f) : d / length;
  // Turned about the vertical only.
  float yaw = std::atan2(dir.x, dir.z) * engine::kRad2Deg;
  // atan2 gives -180 to 180 degrees; a direction of (-1, 0, 0) yields -90 and becomes 270.
  if (yaw < 0) yaw += 360.0f;
  go->transform().SetRotation(engine::Euler(0.0f, yaw, 0.0f));
  rocket->Initialize(dir, rocketSpeed, targetPoint, view_->id(), SelectedWeaponName(), damage);
}

}  // namespace gameplay
