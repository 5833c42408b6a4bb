/*
 * Turns crashes, water and hits into network calls, and applies those calls on each copy.
 * RPC_TakeDamage is the hub: every copy lowers its own health and updates smoke and decals, while
 * the owner alone answers with an impulse or, at zero health, hurts the occupants and sends the
 * wreck call that ends in the car's destruction. Health itself is not sent, so copies agree only
 * by receiving the same damage calls. The remaining calls carry colours and tuning, door
 * animations, waypoint driving and the hand-over of ownership.
 */
#include <algorithm>
#include <cmath>

#include "gameplay/cars/CarController.h"
#include "gameplay/cars/CarDamage.h"
#include "platform/engine/Client.h"
#include "platform/engine/Color.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"

namespace gameplay {

using engine::Vec3;

namespace {

// A vector too short to have a direction becomes zero instead of being divided by almost nothing.
// AngleBetween then gives 0 and SpinAxis no turn.
Vec3 NormalisedOrZero(const Vec3& v) {
  float len = engine::Magnitude(v);
  return len < 0.00001f ? Vec3(0.0f) : v / len;
}

// Degrees between two directions; 0 when either is zero.
float AngleBetween(const Vec3& a, const Vec3& b) {
  float denom = engine::Magnitude(a) * engine::Magnitude(b);
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN.
  return std::acos(std::clamp(glm::dot(a, b) / denom, -1.0f, 1.0f)) * engine::kRad2Deg;
}

// The sideways turn an impulse along d1 gives about y, seen against d2.
Vec3 SpinAxis(const Vec3& d1, const Vec3& d2) { return Vec3(0.0f, d1.z * d2.x - d1.x * d2.z, 0.0f); }

// A character (player or pedestrian) damage call through the character's own view.
void SendCharacterDamage(net::NetView& target, const Vec3& from, float damage, std::optional<int> attacker, bool push,
                         float pushMultiplier) {
  // The values go by position, so their order has to match the receiver's parameters. A missing
  // attacker travels as an empty value and the last one is always empty.
  target.rpc("RPC_TakeDamage", net::Target::All,
             {net::Value(from), net::Value(damage), attacker ? net::Value(*attacker) : net::Value(), net::Value(push),
              net::Value(pushMultiplier), net::Value()});
}

constexpr size_t kColourTextMax = 8;  // RRGGBBAA

}  // namespace

// Needs view_ to be set already. A method sent with rpc from this class has to be registered here,
// and R::ViewOwner limits who may send it.
void CarController::RegisterRpcs() {
  using R = net::SenderRule;
  net::NetView* v = view_;
  // Door animations and hits come from anyone in the room.
  v->registerRpc("GetInCarCoroutineRPC", this, &CarController::GetInCarCoroutineRPC);
  v->registerRpc("GetOutOfTheCarCoroutineRPC", this, &CarController::GetOutOfTheCarCoroutineRPC);
  v->registerRpc("RPC_TakeDamage", this, &CarController::RPC_TakeDamage);
  v->registerRpc("RPC_AddForceAndTorque", this, &CarController::RPC_AddForceAndTorque);
  v->registerRpc("EjectionNPC", this, &CarController::EjectionNPC);
  v->registerRpc("RequestCarOwnership", this, &CarController::RequestCarOwnership);
  v->registerRpc("EnableIsFollowWaypoints", this, &CarController::EnableIsFollowWaypoints);
  // What only the car's owner says about it.
  v->registerRpc("SetColorRPC", this, &CarController::SetColorRPC, R::ViewOwner);
  v->registerRpc("SetTuningRPC", this, &CarController::SetTuningRPC, R::ViewOwner);
  v->registerRpc("ExplosionCar", this, &CarController::ExplosionCar, R::ViewOwner);
  v->registerRpc("RPC_InstSpray", this, &CarController::RPC_InstSpray, R::ViewOwner);
  v->registerRpc("ResetCar", this, &CarController::ResetCar, R::ViewOwner);
  // EnableNPCControlled and RespawnCar are never taken from the network: nobody sends them.
}

// A view with id 0 counts as out of the room.
bool CarController::OwnsLiveCar() const { return view_ && view_->id() != 0 && isOwner(); }

// ---- appearance ---------------------------------------------------------------------

void CarController::SendAppearance() {
  if (!view_) return;
  net::Rest<std::string> colours;
  std::vector<int> tuning;
  // Without carSO both lists go out empty, and receivers then change no colour and no skin.
  if (carSO) {
    for (const data::ColorCar& c : carSO->colorCar) colours.push_back(engine::ToHtmlStringRGBA(c.color));
    tuning = carSO->pickedTuningSpriteIndices;
  }
  view_->rpc(&CarController::SetColorRPC, net::Target::AllBuffered, colours);
  view_->rpc(&CarController::SetTuningRPC, net::Target::AllBuffered, tuning);
}

size_t CarController::ColourSlots() const { return carSO ? carSO->colorCar.size() : 0; }

void CarController::SetColorRPC(net::Rest<std::string> texts) {
  engine::SpriteRenderer* body = spriteDetailCar.empty() ? nullptr : spriteDetailCar[0].get();
  if (!body) return;
  // The list comes from the network, so it is cut to the slots this copy's car data has.
  if (texts.size() > ColourSlots()) {
    engine::LogWarning("Car '{0}': {1} colours for {2} slots, the rest ignored", name(), texts.size(), ColourSlots());
    texts.resize(ColourSlots());
  }
  // This car's own copy of the body material: a shared one would colour every car of the model.
  if (!ownMaterial_) {
    ownMaterial_ = body->material ? std::make_shared<engine::Material>(*body->material)
                                  : std::make_shared<engine::Material>();
    body->material = ownMaterial_;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    engine::Color c;
    // Texts come without the leading #, which is added here. One that is too long or doesn't parse
    // is skipped: its slot keeps its colour and the others still apply.
    if (texts[i].size() > kColourTextMax || !engine::TryParseHtmlString("#" + texts[i], c)) continue;
    // Shader slots count from 1: text 0 sets _ColorB1.
    ownMaterial_->SetColor("_ColorB" + std::to_string(i + 1), c);
  }
  // The detail sprites share the body's material, so setting a colour once recolours the whole
  // car.
  for (size_t i = 1; i < spriteDetailCar.size(); ++i)
    if (spriteDetailCar[i]) spriteDetailCar[i]->material = ownMaterial_;
}

void CarController::SetTuningRPC(std::vector<int> indices) {
  size_t slots = carSO ? carSO->tunings.size() : 0;
  // Tuning sprites start at index 3, so the slots are limited to the sprites present. With 4
  // tunings but 5 sprites, 2 slots remain, at indices 3 and 4.
  if (spriteDetailCar.size() < 3 + slots) slots = spriteDetailCar.size() > 3 ? spriteDetailCar.size() - 3 : 0;
  for (size_t k = 0; k < indices.size() && k < slots; ++k) {
    const auto& skins = carSO->tunings[k].skins;
    int i = indices[k];
    // An index outside the skins, such as -1, leaves the slot's sprite as it is.
    if (i < 0 || size_t(i) >= skins.size() || !spriteDetailCar[k + 3]) continue;
    spriteDetailCar[k + 3]->sprite = skins[size_t(i)].skinSprite;
  }
  if (shadowSprite && carSO) shadowSprite->sprite = carSO->carSprite;
}

// ---- health and damage -------------------------------------------------------------------

void CarController::SendHealthRefresh() {
  if (!OwnsLiveCar()) return;
  // Both points are the same, so the direction, the angle and with them the impulse come out as
  // zero. Damage 0 leaves health alone and plays no sound.
  Vec3 p = transform().position();
  view_->rpc(&CarController::RPC_TakeDamage, net::Target::All, p, p, 0.0f, false, false);
}

// Clearing wrecked_ lets a car reused from the pool be wrecked again. Health has to be restored
// before UpdateSmokeCar, which reads it to decide whether to stop the smoke.
void CarController::ResetHealth() {
  wrecked_ = false;
  if (carDamage) carDamage->ResetDamage();
  health = maxHealth;
  UpdateSmokeCar();
}

void CarController::RPC_TakeDamage(Vec3 playerTrans, Vec3 hitTrans, float damage, bool _isExplosion, bool _isShoot) {
  // A NaN would pass through both max and clamp below and stay in health for good.
  if (!engine::IsFinite(playerTrans) || !engine::IsFinite(hitTrans) || !std::isfinite(damage)) {
    engine::LogError("Car '{0}': a damage call with a non-finite point or damage is ignored", name());
    return;
  }
  // Negative damage would heal the car.
  damage = std::max(damage, 0.0f);
  // Health 30 with damage 45 ends at 0, not -15.
  health = std::clamp(health - damage, 0.0f, maxHealth);
  const Vec3 pos = transform().position();
  if (health > 0) {
    engine::LogMessage("Тут1");
    UpdateSmokeCar();
    // A hit at the car's own position, as the health refresh sends, leaves no mark on the owner's
    // copy.
    if (engine::Magnitude(hitTrans - pos) >= 0.00001f && carDamage) carDamage->ApplyDamage(hitTrans, damage);
    // Only one copy may send the impulse, or the car would be pushed once per player in the room.
    if (OwnsLiveCar()) {
      // d1 points from the source to the hit, d2 from the source to the car's centre. A hit aimed
      // straight through the centre has angle 0 and gives no push; the further off centre, the
      // stronger. 10 degrees with damage 20 and forceTorque 2 make a magnitude of 400.
      Vec3 d1 = NormalisedOrZero(hitTrans - playerTrans);
      Vec3 d2 = NormalisedOrZero(pos - playerTrans);
      float angle = AngleBetween(d1, d2);
      engine::LogMessage("angle= {0}", angle);
      // About one shot in ten makes an AI car stop following the road. The call is buffered so
      // that later joiners see it stopped as well.
      if (_isShoot && isFollowingWaypoints && client().rng().Range(0, 10) == 4)
        view_->rpc(&CarController::EnableIsFollowWaypoints, net::Target::AllBuffered, false);
      view_->rpc(&CarController::RPC_AddForceAndTorque, net::Target::All, d1, angle * damage * forceTorque,
                 SpinAxis(d1, d2), hitTrans);
    }
  } else {
    engine::LogMessage("Тут2");
    // One wreck per car: hits that reach the owner before the car is gone this frame add nothing.
    if (OwnsLiveCar() && !wrecked_) {
      wrecked_ = true;
      // Occupants are found as children of the seats, so they are hurt before the wreck call takes
      // the car away.
      ProcessPlayerDamage(passenger.get());
      ProcessPlayerDamage(driver.get());
      // Crashes pass _isExplosion as true and end in ExplosionCar, water passes false and ends in
      // RPC_InstSpray. Either one destroys the car on its owner's copy.
      if (_isExplosion) {
        if (gameObject().activeInHierarchy()) view_->rpc(&CarController::ExplosionCar, net::Target::All);
      } else {
        view_->rpc(&CarController::RPC_InstSpray, net::Target::All);
      }
    }
  }
  // Zero-damage refreshes stay silent. Each copy draws its own clip and pitch, so players may hear
  // different ones.
  if (damage > 0 && carSO && !carSO->collisionCar.empty() && audioSource) {
    auto& rng = client().rng();
    audioSource->pitch = rng.Range(0.9f, 1.3f);
    audioSource->PlayOneShot(carSO->collisionCar[size_t(rng.Range(0, int(carSO->collisionCar.size())))]);
  }
}

void CarController::RPC_AddForceAndTorque(Vec3 forceDirection, float forceMagnitude, Vec3 torqueDirection,
                                          Vec3 pointOfForce) {
  if (!engine::IsFinite(forceDirection) || !std::isfinite(forceMagnitude) || !engine::IsFinite(torqueDirection) ||
      !engine::IsFinite(pointOfForce)) {
    engine::LogError("Car '{0}': an impulse with non-finite values is ignored", name());
    return;
  }
  // Every copy receives the call, but only the owner's moves the body.
  if (!isOwner() || !_rigidbody) return;
  // A magnitude of 400 gives a push of 0.04 along the direction here and 0.4 times the torque
  // vector below.
  _rigidbody->AddForceAtPosition(forceDirection * forceMagnitude / 10000.0f, pointOfForce,
                                 physics::ForceMode::VelocityChange);
  _rigidbody->AddTorque(torqueDirection * forceMagnitude / 1000.0f, physics::ForceMode::VelocityChange);
  // Starts the fading of the spin that FrameStep carries out.
  smoothAngularTime = 1;
}

void CarController::ProcessPlayerDamage(engine::Transform* seat) {
  if (!seat) return;
  const Vec3 pos = transform().position();
  for (engine::Transform* child : seat->children()) {
    // Only children tagged Player are hurt; other occupants are passed over.
    if (!child || !child->gameObject().CompareTag("Player")) continue;
    if (auto* v = child->gameObject().GetComponent<net::NetView>()) SendCharacterDamage(*v, pos, 100.0f, {}, false, 1.0f);
  }
}

// Smoke starts below half of maxHealth and thickens and darkens towards zero. With maxHealth 100
// and health 25, half is 50, t and r are both 0.5, the rate is 15 and both greys are 0.5. At
// exactly half there is none.
void CarController::UpdateSmokeCar() {
  if (!smokeParticleSystem) return;
  const float half = 0.5f * maxHealth;
  // A maxHealth of 0 would otherwise divide by zero.
  const float t = half > 0 ? engine::Clamp01(1.0f - health / half) : 1.0f;
  const float r = half > 0 ? engine::Clamp01(health / half) : 0.0f;
  engine::ParticleSystem& smoke = *smokeParticleSystem;
  if (health < half) {
    if (!smoke.isPlaying()) smoke.Play();
    smoke.rateOverTime = 10.0f + 10.0f * t;
    float g0 = 1.0f - t, g1 = 0.9f - 0.8f * t;
    std::vector<engine::ParticleSystem::ColorKey> gradient{{0.0f, engine::Color(g0, g0, g0, 0.6f + 0.1f * r)},
                                                           {1.0f, engine::Color(g1, g1, g1, 0.7f + 0.1f * r)}};
    smoke.colorOverLifetime = gradient;
    if (exhaust) exhaust->colorOverLifetime = gradient;
  } else if (smoke.isPlaying()) {
    smoke.Stop();
  }
}

// ---- contacts ------------------------------------------------------------------------------

void CarController::OnCollisionEnter(const physics::Collision& c) {
  // Only this car's owner reports the contact, so its damage is sent once and not by every copy.
  if (!OwnsLiveCar() || !c.gameObject) return;
  const Vec3 pos = transform().position();
  const Vec3 point = c.point();
  engine::GameObject& other = *c.gameObject;
  net::NetView* otherView = other.GetComponentInParent<net::NetView>();
  // The character takes the car's speed as damage. previousVelocity is used because the contact
  // may already have slowed the body. Below walking-pace contacts, at 0.5 or less, nothing is
  // sent.
  if ((other.CompareTag("NPC") || other.CompareTag("Player")) && previousVelocity > 0.5f && otherView)
    SendCharacterDamage(*otherView, pos, previousVelocity, view_->id(), true, 2.0f);
  // The other car is pushed through its own view, so its owner applies the impulse. At speed 5, 12
  // degrees off centre and forceTorque 2 the magnitude is 5 * 10 * 12 * 2 = 1200.
  if (other.CompareTag("Car") && otherView && otherView != view_) {
    Vec3 d1 = NormalisedOrZero(point - pos);
    Vec3 d2 = NormalisedOrZero(otherView->transform().position() - pos);
    float angle = AngleBetween(d1, d2);
    engine::LogMessage("angle= {0}", angle);
    otherView->rpc(&CarController::RPC_AddForceAndTorque, net::Target::All, d1,
                   previousVelocity * 10.0f * angle * forceTorque, SpinAxis(d1, d2), point);
  }
  // Damage follows the speed lost, not the speed driven: slowing from 6 to 2 loses 4 and costs 60
  // health. Losses up to 0.5 are free, so light scrapes do nothing.
  float loss = previousVelocity - (_rigidbody ? _rigidbody->speed() : 0.0f);
  if (loss > 0.5f) {
    engine::LogMessage("Speed difference: {0}", loss);
    view_->rpc(&CarController::RPC_TakeDamage, net::Target::All, pos, point, CalculateDamage(loss * 15.0f), true,
               false);
  }
}

void CarController::OnTriggerEnter(physics::Collider& other) {
  if (!OwnsLiveCar() || !other.gameObject().CompareTag("Water")) return;
  Vec3 pos = transform().position();
  // Damage of maxHealth empties the car in one call whatever health it had left. If the trigger
  // fires again before the car is gone, wrecked_ keeps the owner from sending a second wreck call.
  view_->rpc(&CarController::RPC_TakeDamage, net::Target::All, pos, pos, maxHealth, false, false);
  engine::LogMessage("Попали в Воду!");
}

// ---- the other calls -------------------------------------------------------------------------

void CarController::GetInCarCoroutineRPC(bool left) {
  if (anim) anim->SetTrigger(left ? "GetInCarLeft" : "GetInCarRight");
}

void CarController::GetOutOfTheCarCoroutineRPC(bool left) {
  if (anim) anim->SetTrigger(left ? "GetOutCarLeft" : "GetOutCarRight");
}

// Each copy makes its own effect at the car's position, and only then does the owner remove the
// car for everyone.
void CarController::ExplosionCar() {
  if (!explosionPref.name.empty())
    scene().Instantiate(explosionPref.name, transform().position(), engine::QuatIdentity());
  if (isOwner()) net::Client::For(client()).destroy(&gameObject());
}

void CarController::RPC_InstSpray() {
  if (!sprayPref.name.empty()) scene().Instantiate(sprayPref.name, transform().position(), engine::QuatIdentity());
  if (isOwner()) net::Client::For(client()).destroy(&gameObject());
}

// Ends NPC control on each copy that receives it but leaves isFollowingWaypoints as it was.
void CarController::EjectionNPC() {
  if (carDamage) carDamage->EjectionEffect();
  if (audioSource && destroyWindowSound) audioSource->PlayOneShot(destroyWindowSound);
  npcControlled = false;
}

void CarController::RequestCarOwnership(int requestingPlayerID, const net::MessageInfo& info) {
  // A car goes only to whoever asks for it, never to a third player named in the call.
  if (requestingPlayerID != info.sender) {
    engine::LogError("Car '{0}': player {1} asked for the car on behalf of player {2}; refused", name(), info.sender,
                     requestingPlayerID);
    return;
  }
  // Only the present owner can give the car away, so the other copies stop here, as does a request
  // from the owner itself.
  if (!OwnsLiveCar() || requestingPlayerID == view_->owner()) return;
  // Only a player whose character sits in the driver's seat here, and not beside the owner's
  // own driver: of two players taking a free seat at once the first valid request wins.
  if (!DriverOwnedBy(requestingPlayerID)) {
    engine::LogError("Car '{0}': player {1} asked for the car without sitting in its driver's seat; refused", name(),
                     requestingPlayerID);
    return;
  }
  if (DriverOwnedBy(view_->owner())) {
    engine::LogMessage("Car '{0}': the driver's seat is taken; player {1} gets no car", name(), requestingPlayerID);
    return;
  }
  net::Client::For(client()).transferOwnership(*view_, requestingPlayerID);
}

// Changes only the flag. currentWaypoint stays, and FollowWaypoints looks for the closest one only
// when it is null.
void CarController::EnableIsFollowWaypoints(bool enable) { isFollowingWaypoints = enable; }

void CarController::EnableNPCControlled(bool enable) { npcControlled = enable; }

void CarController::ResetCar() { ResetHealth(); }

// The pose is set before activation because OnEnable runs ModelStart, which takes the heading from
// the body's pose.
void CarController::RespawnCar(Vec3 newPosition, engine::Quat newRotation) {
  transform().SetPositionAndRotation(newPosition, newRotation);
  gameObject().SetActive(true);
  ResetHealth();
}

void CarController::ResetAnimRPC() {
  if (anim) anim->SetTrigger("Idle");
  if (audioSource) {
    // The pitch has to be set before the door sound plays to affect it from the start.
    audioSource->pitch = client().rng().Range(0.8f, 1.2f);
    if (carSO && carSO->closeDoor) audioSource->PlayOneShot(carSO->closeDoor);
  }
}

}  // namespace gameplay
