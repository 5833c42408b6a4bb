/*
 * Flies a rocket in a straight line and deals out its blast on arrival. Initialize sets flying_,
 * and Update moves the object only while that is set, so a copy that was never launched here is
 * left alone. On arrival Explode sends Explosion to all copies. Each shows the effect, but only
 * the one that owns the view goes on to Blast, which picks the colliders reached and passes them
 * to HitPoint for the damage calls, and then destroys the object.
 */
#include "gameplay/player/Rocket.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

void Rocket::Fields(engine::FieldTable<Rocket>& t) {
  t.field("explosionLayers", &Rocket::explosionLayers)
      .field("explosionPref", &Rocket::explosionPref)
      .field("ignoreObstacles", &Rocket::ignoreObstacles);
}

void Rocket::Awake() {
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("Rocket '{0}' has no NetView", name());
    return;
  }
  // Only the shooter's phone sets its rocket off.
  view_->registerRpc("Explosion", this, &Rocket::Explosion, net::SenderRule::ViewOwner);
}

void Rocket::OnEnable() {
  net::CallbacksComponent::OnEnable();
  // Out of the pool: whatever this object was last time, it flies only once launched here.
  direction = engine::Vec3(0.0f);
  speed = 0;
  flying_ = false;
}

void Rocket::Initialize(engine::Vec3 dir, float spd, engine::Vec3 target, int ownerID, std::string nameWeaponOwner,
                        float damageOwner) {
  direction = dir;
  speed = spd;
  targetPoint = target;
  ownerViewID = ownerID;
  nameWeapon = std::move(nameWeaponOwner);
  damage = damageOwner;
  flying_ = true;
}

void Rocket::Update() {
  if (!flying_) return;
  engine::Vec3 pos = transform().position();
  // Never past the target: a long frame would otherwise jump the window that sets it off.
  float left = engine::Distance(pos, targetPoint);
  // At speed 30 a frame of 0.1 seconds asks for 3 units; with 1.2 left the step is 1.2.
  float step = std::min(speed * scene().deltaTime(), left);
  if (std::isfinite(step) && step > 0) pos += direction * step;
  transform().SetPosition(pos);
  if (engine::Distance(pos, targetPoint) < kExplodeWithin) Explode();
}

void Rocket::Explode() {
  // Cleared before the call goes out, so Update cannot set the rocket off a second time.
  flying_ = false;
  engine::LogMessage("Ракета взорвалась!");
  if (view_ && view_->isMine()) view_->rpc(&Rocket::Explosion, net::Target::All);
}

void Rocket::Explosion() {
  engine::Vec3 at = transform().position();
  engine::GameObject* effect = explosionPref.empty() ? nullptr : scene().Instantiate(explosionPref.name, at, engine::QuatIdentity());
  if (!view_ || !view_->isMine()) return;
  flying_ = false;
  // The blast is as wide as the spawned effect, so without an effect the radius is 0 and Blast
  // hurts nothing.
  float radius = effect ? effect->transform().localScale().x : 0.0f;
  Blast(radius);
  // Comes last, since Blast still reads the rocket's position and fields.
  net::Client::For(client()).destroy(&gameObject());
}

void Rocket::Blast(float radius) {
  // Written this way round so that a NaN radius is turned away too.
  if (!(radius > 0)) return;
  engine::Vec3 at = transform().position();
  auto& world = physics::PhysicsWorld::Of(scene());
  physics::QueryFilter layers;
  layers.layerMask = explosionLayers.value;
  layers.triggers = physics::QueryTriggers::Ignore;
  auto reached = [&](physics::Collider* c, engine::Vec3 point, float distance) {
    physics::RaycastHit hit;
    hit.collider = c;
    hit.point = point;
    hit.distance = distance;
    HitPoint(hit, damage, true, 1);
  };
  for (physics::Collider* c : world.OverlapSphere(at, radius, layers)) {
    if (!c) continue;
    engine::Vec3 to = c->transform().position();
    engine::Vec3 closest = c->ClosestPoint(at);
    if (ignoreObstacles) {
      reached(c, closest, engine::Distance(at, to));
    } else if (engine::Distance(closest, at) < 1e-4f) {
      // Set off inside a collider: a ray from there would not see it, yet nothing covers it.
      reached(c, at, 0);
    } else {
      physics::RaycastHit hit;
      // The ray heads for the collider's position and must meet that same collider first; anything
      // else on these layers shields it. It ends after kCoverRay, whatever the radius.
      if (world.Raycast(at, to - at, hit, kCoverRay, layers) && hit.collider == c) HitPoint(hit, damage, true, 1);
    }
  }
}

void Rocket::HitPoint(const physics::RaycastHit& hit, float dmg, bool push, float pushMultiplier) {
  engine::GameObject* go = hit.gameObject();
  if (!go) return;
  auto* victim = go->GetComponentInParent<net::NetView>();
  if (!victim || !victim->id()) return;
  engine::Vec3 at = transform().position();
  // Credits the shooter's character, not the rocket's own view.
  net::Value attacker = net::Value(int32_t(ownerViewID));
  // The same names and arguments every kind of target answers; each class checks them itself.
  if (go->CompareTag("Player")) {
    // A player's damage goes only to the client owning that character, while NPCs and cars get the
    // call on every client.
    victim->rpc("RPC_TakeDamage", net::Target::Player,
                {at, dmg, attacker, push, pushMultiplier, net::Value(nameWeapon)}, victim->owner());
  } else if (go->CompareTag("NPC")) {
    victim->rpc("RPC_TakeDamage", net::Target::All, {at, dmg, attacker, push, pushMultiplier, net::Value()});
  } else if (go->CompareTag("Car")) {
    victim->rpc("RPC_TakeDamage", net::Target::All, {at, hit.point, dmg, true, true});
  }
}

}  // namespace gameplay
