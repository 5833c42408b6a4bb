// Damage, death and the kill credit, gangs, chasing and volleys, effects,
// water and explosions, speech and the health bar.
#include <algorithm>
#include <cmath>

#include "data/WeaponId.h"
#include "gameplay/CharacterEffects.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/pedestrians/PhrasesSO.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/TextUnits.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

using State = NPCController::NPCState;

namespace {
// A ray can strike a limb or other child collider, so the hit is traced up to the object holding
// the net view, the one that carries the tag and takes the damage call. Scenery without a view
// comes back as itself, and a hit with no object as null.
engine::GameObject* Struck(const physics::RaycastHit& hit) {
  engine::GameObject* go = hit.gameObject();
  if (!go) return nullptr;
  if (auto* v = go->GetComponentInParent<net::NetView>()) return &v->gameObject();
  return go;
}
}  // namespace

// ---- damage -------------------------------------------------------------------------------------

void NPCController::RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool, float pushMultiplier,
                                   std::optional<std::string>, const net::MessageInfo& info) {
  // Negative damage would heal, a non-finite one would make the pedestrian unkillable.
  if (!std::isfinite(damage) || damage < 0 || !engine::IsFinite(hit) || !std::isfinite(pushMultiplier) ||
      pushMultiplier < 0) {
    engine::LogError("NPCController: damage call refused (damage {0}, from player {1})", damage, info.sender);
    return;
  }
  // The attacker steers the credit: believed only when the sender speaks for the view it names.
  if (id) {
    // An identifier that matches no view here is let through. TakeDamage then fails the same
    // lookup and leaves the current target as it was.
    net::NetView* attacker = net::Client::For(client()).findView(*id);
    if (attacker && attacker->controller() != info.sender) {
      engine::LogError("NPCController: attacker {0} not controlled by sender {1}; damage taken without attacker", *id,
                       info.sender);
      id.reset();
    }
  }
  TakeDamage(hit, damage, id, pushMultiplier);
}

// Runs on every copy. Lowering health, retargeting and the bar happen everywhere, while setting
// _isDead and starting the fatal fall stay with the owner.
void NPCController::TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, float pushMultiplier) {
  // Damage without an attacker, such as water, keeps the earlier target and targetView. A
  // pedestrian that drowns after being shot therefore still credits whoever hit it last.
  if (id) {
    if (net::NetView* v = net::Client::For(client()).findView(*id)) {
      targetView = v;
      target = &v->gameObject();
      if (target->CompareTag("NPC")) {
        // The old posture and volley belonged to the previous target. Dropping both lets
        // ChasingStep walk up to the new one and check sight again before firing.
        LeaveShootPosture();
        StopVolley();
        engine::LogMessage("Новая Цель НПС");
      } else {
        engine::LogMessage("Новая Цель Игрок");
      }
    }
  }
  // Clamped so that overkill ends at exactly 0: health 30 with damage 45 gives 0, not -15. The
  // bar's fill ratio relies on this range.
  health = engine::Clamp(health - damage, 0.0f, maxHealth);
  if (health > 0) {
    if (_isDead) return;
    // A fall needs more than 25 damage or some push. Damage of exactly 25 without push goes
    // through SetState, while damage 1 with push 1 knocks the pedestrian down.
    if (damage > 25 || pushMultiplier > 0) FallBack(hit, PlayerController::KnockBackForce(damage * pushMultiplier));
    else SetState();
  } else {
    if (_isDead) return;
    if (isOwner()) {
      _isDead = true;
      // Must come before FallBack and the bar updates below: it ends the running speech, jump and
      // volley, while routines started later in this call survive.
      StopAllRoutines();
      FallBack(hit, PlayerController::KnockBackForce(damage));
    }
    // Only the owner records the death, so mirrors see the health at 0 on every later
    // hit of the falling body: each copy marks the death the first time, and the credit
    // goes with that first fatal hit only, whichever phone sent a later one.
    if (!deathCounted_) {
      deathCounted_ = true;
      // Every copy gets here once, but isMine holds just on the client that owns the attacker, so
      // a kill is counted on one phone.
      if (targetView && target && targetView->isMine()) KillCredit();
    }
  }
  UpdateHealthBar();
  StopRoutine(smoothDecreaseForeground);
  // The previous run is stopped first, so quick successive hits don't leave two routines moving
  // the same bar.
  smoothDecreaseForeground = StartRoutine(SmoothDecreaseBar(*this, whitegroundImage, greengroundImage,
                                                            delayBeforeSmoothDecrease, smoothSpeed,
                                                            currentForegroundFill));
}

void NPCController::KillCredit() {
  auto* player = target ? target->GetComponent<PlayerController>() : nullptr;
  // Run over: the car's driver gets it.
  if (auto* car = !player && target ? target->GetComponent<CarController>() : nullptr;
      car && car->driver && car->driver->childCount() > 0)
    player = car->driver->GetChild(0)->gameObject().GetComponent<PlayerController>();
  // No player behind the kill, for instance another pedestrian or a car without a driver: nobody
  // is credited.
  if (!player) return;
  ++killCredits_;
  engine::LogMessage("Pedestrian {0} killed by character {1}", view_ ? view_->id() : 0,
                     player->view() ? player->view()->id() : 0);
  // Tutorial progress and gang respect take this up when they arrive.
  if (isBandit && currentDistrict && *currentDistrict >= 1)
    engine::LogMessage("Gang {0} loses 50 respect", *currentDistrict - 1);
}

// ---- gangs --------------------------------------------------------------------------------------

void NPCController::GangRoll(std::optional<int> closestDistrict) {
  // With chanceToBeBandit at 30, a roll of 29 can join and 30 cannot; at 0 nobody joins. The roll
  // is made once and its result sent, because separate rolls on each copy would disagree.
  int r = client().rng().Range(0, 100);
  // Membership turns on the district recorded in an earlier life (none counts as not 0);
  // the district of the closest waypoint is only what a new member records.
  bool member = r < chanceToBeBandit && currentDistrict.value_or(-1) != 0;
  // -1 stands for no district. SetIsBandit refuses it for a member that has none recorded yet.
  view_->rpc(&NPCController::SetIsBandit, net::Target::All, member, closestDistrict.value_or(-1));
}

void NPCController::SetHeads(const engine::SpritePtr& sprite) {
  for (auto& h : head)
    if (h)
      if (auto* sr = h->GetComponent<engine::SpriteRenderer>()) sr->sprite = sprite;
}

void NPCController::SetIsBandit(bool isBanditValue, int districtIndex) {
  if (isBanditValue) {
    // The first district recorded is kept. On later calls districtIndex is ignored, so even -1 is
    // accepted for a member that already has one.
    if (!currentDistrict) {
      if (districtIndex < 0 || size_t(districtIndex) >= banditHeadSprites.size()) {
        engine::LogError("NPCController: SetIsBandit with district {0} of {1}", districtIndex,
                         banditHeadSprites.size());
        return;
      }
      currentDistrict = districtIndex;
      SetHeads(banditHeadSprites[size_t(districtIndex)]);
    }
    isBandit = true;
  } else {
    // currentDistrict is deliberately left alone here, since GangRoll reads it at the next roll.
    isBandit = false;
    if (!banditHeadSprites.empty()) SetHeads(banditHeadSprites[0]);
  }
}

// ---- chasing and shooting -------------------------------------------------------------------------

void NPCController::EnterShootPosture() {
  // While _isShoot is set, ChasingStep plans no new path, so the stopped agent stays where it is.
  _isShoot = true;
  if (agent) agent->Stop();
  if (gunGroup) gunGroup->SetActive(true);
}

void NPCController::LeaveShootPosture() {
  _isShoot = false;
  // This is also reached from damage on any copy, where the agent may be disabled or off the mesh,
  // so Resume is called only when it can work.
  if (agent && agent->isActiveAndEnabled() && agent->isOnNavMesh()) agent->Resume();
  if (gunGroup && gunGroup->activeSelf()) gunGroup->SetActive(false);
}

void NPCController::StopVolley() {
  StopRoutine(volley_);
  volley_.Reset();
  // WeaponShoot clears canShoot at its start and sets it again at its end. A volley stopped in
  // between would leave it false and the pedestrian could never fire again.
  canShoot = true;
}

// One frame of the chase: give up if the target is gone, walk towards it, take the shooting
// posture when close and in sight, start a volley when the last has finished, then either turn
// with the walk or aim.
void NPCController::ChasingStep() {
  if (_isDead || !target) return;
  distanceToTarget = engine::Distance(transform().position(), target->transform().position());
  auto* pc = target->GetComponent<PlayerController>();
  auto* npc = target->GetComponent<NPCController>();
  // The chase ends when the target is dead, is a car that has been switched off, or is more than
  // 10 units away. The target is cleared before the state changes, so nothing keeps pointing at
  // it.
  if ((pc && pc->_isDead) || (npc && npc->_isDead) || (target->CompareTag("Car") && !target->activeInHierarchy()) ||
      distanceToTarget > 10) {
    target = nullptr;
    LeaveShootPosture();
    StopVolley();
    ChangeState(State::Wandering);
    return;
  }
  if (!_isShoot && agent && agent->isActiveAndEnabled()) {
    // Re-plan only when the target has moved: a path a frame per chaser is wasted work.
    engine::Vec3 to = target->transform().position();
    if (!agent->hasPath() || engine::Distance(agent->destination(), to) > 0.25f) agent->SetDestination(to);
  }
  // One sight ray a frame: both checks below read it.
  std::optional<bool> sight;
  auto seen = [&] {
    if (!sight) sight = CanSeeTarget();
    return *sight;
  };
  // seen() comes last, so the ray is cast only once the cheaper checks have passed.
  if (agent && agent->remainingDistance() < 1 && !_isShoot && seen()) EnterShootPosture();
  if (canShoot && _isShoot) {
    // 0 means no weapon yet. A failed pick leaves it at 0, so the next frame tries again.
    if (pickedWeapon == 0) PickWeapon();
    if (pickedWeapon != 0 && spriteRendererWeapon && spriteRendererWeapon->sprite) {
      StopRoutine(volley_);
      volley_ = StartRoutine(WeaponShoot(spriteRendererWeapon->sprite->name));
    }
  }
  // Shooting starts with under 1 unit of path left but stops only beyond 1.5 in a straight line.
  // The gap keeps a target hovering around 1 unit from toggling the posture each frame.
  if (distanceToTarget > 1.5f || !seen()) {
    if (_isShoot) {
      LeaveShootPosture();
      StopVolley();
    } else {
      RotationStep();
    }
    return;
  }
  if (!_isShoot) {
    RotationStep();
    return;
  }
  Aim();
}

void NPCController::Aim() {
  engine::Vec3 d = target->transform().position() - transform().position();
  if (!body) return;
  // Yaw is measured from +z towards +x: a target straight along +z gives 0, one along +x gives 90.
  // The fixed 90 degree pitch below lays the sprites flat on the ground plane.
  float yaw = std::atan2(d.x, d.z) * engine::kRad2Deg;
  // Turns by a share of the remaining angle: at speed 10 and a 0.02 s frame that is a fifth of it,
  // so the turn slows as it closes in.
  engine::Quat r = engine::Slerp(body->transform().localRotation(), engine::Euler(90.0f, yaw, 0.0f),
                                 scene().deltaTime() * speedRotation);
  body->transform().SetLocalRotation(r);
  if (legs) legs->transform().SetLocalRotation(r);
  if (corpus) corpus->transform().SetLocalRotation(r);
  SetAnim(animCorpus.get(), 3);
  SetAnim(animLegs.get(), 0);
}

void NPCController::PickWeapon() {
  // Entries from index 1 on can be picked; with fewer there is nothing to shoot with.
  if (currentWeapon.size() < 2 || !WeaponDataSO) return;
  auto& rng = client().rng();
  int index = rng.Range(1, int(currentWeapon.size()));
  const engine::SpritePtr& entry = currentWeapon[size_t(index)];
  std::string name = entry ? entry->name : std::string();
  data::WeaponSO* w = WeaponOf(name);
  if (!w || w->skins.empty()) {
    engine::LogError("NPCController: weapon '{0}' is unknown or has no skins", data::WeaponId::Excerpt(name));
    return;
  }
  const auto& skin = w->skins[size_t(rng.Range(0, int(w->skins.size())))];
  if (!skin.skinSprite || !spriteRendererWeapon) return;
  // Set only after weapon, skin and sprite have all been found, so a non-zero value means there is
  // something to fire.
  pickedWeapon = index;
  currentWeaponName = name;
  spriteRendererWeapon->sprite = skin.skinSprite;
  // This copy already shows the sprite, so only the others are told. They get the skin's name,
  // which RandomWeapon looks up in their own weapon data.
  view_->rpc(&NPCController::RandomWeapon, net::Target::Others, skin.skinSprite->name);
}

// Changes only the sprite shown. pickedWeapon and currentWeaponName are not touched, as they serve
// the copy that does the shooting.
void NPCController::RandomWeapon(std::string weaponName) {
  const data::SkinWeapon* s = WeaponDataSO ? WeaponDataSO->FindSkin(weaponName) : nullptr;
  if (!s || !s->skinSprite) {
    engine::LogError("NPCController: RandomWeapon with unknown weapon '{0}'", data::WeaponId::Excerpt(weaponName));
    return;
  }
  if (spriteRendererWeapon) spriteRendererWeapon->sprite = s->skinSprite;
}

bool NPCController::CanSeeTarget() const {
  if (!target) return false;
  engine::Vec3 from = transform().position();
  engine::Vec3 d = target->transform().position() - from;
  float len = engine::Magnitude(d);
  // On the same spot there is no direction to cast along, and nothing can stand between.
  if (len <= 0) return true;
  return !physics::PhysicsWorld::Of(scene()).Raycast(from, d, len, SolidQuery(layerMaskCanSeeTarget.value, &gameObject()));
}

// One volley: wait, fire all bullets in a single frame, then wait again before the next may start.
// The name is taken by value so the routine holds its own copy across its waits.
engine::Routine NPCController::WeaponShoot(std::string weaponName) {
  auto id = WeaponDataSO ? WeaponDataSO->Resolve(weaponName) : std::nullopt;
  data::WeaponSO* w = id ? WeaponDataSO->GetWeapon(id->category, id->weapon) : nullptr;
  // Leaves before canShoot is cleared, so an unknown weapon doesn't block later attempts.
  if (!w || !pointShot) co_return;
  const data::WeaponSettings& ws = w->weaponSettings;
  canShoot = false;
  co_await engine::Wait(ws.delayBefore);
  if (gunGroup && !gunGroup->activeSelf()) gunGroup->SetActive(true);
  auto& world = physics::PhysicsWorld::Of(scene());
  auto& rng = client().rng();
  // Shots leave from inside the pedestrian's own capsule: never count it.
  physics::QueryFilter dmg = SolidQuery(layerDamage.value, &gameObject());
  dmg.startOverlaps = false;
  physics::QueryFilter build = SolidQuery(uint32_t(engine::Layers::GetMask({"Build"})));
  physics::QueryFilter anyLayer = SolidQuery(physics::kAllLayers, &gameObject());
  for (int b = 0; b < ws.bulletCount && pointShot; ++b) {
    float spread = rng.Range(-ws.scatterValue, ws.scatterValue);
    engine::Vec3 origin = pointShot->position();
    // Spread is a sideways offset at full range, not an angle: with maxDistance 20 and
    // scatterValue 2, a bullet strays at most about 6 degrees.
    engine::Vec3 shot = pointShot->up() * ws.maxDistance + pointShot->right() * spread;
    physics::RaycastHit touch;
    bool hitClear = false;
    if (world.BoxCast(origin, {0.01f, 0.01f, 1.0f}, shot, pointShot->rotation(), touch, ws.maxDistance, dmg) &&
        touch.collider) {
      engine::Vec3 objPos = touch.transform() ? touch.transform()->position() : touch.point;
      // The box cast looks only at damage layers and would pass through a wall. This second line,
      // from the struck object back to the muzzle, drops the hit if a building lies between.
      if (!world.Linecast(objPos, origin, build)) {
        hitClear = true;
        HitPoint(touch, ws.damage, ws._push, ws.pushMultiplier);
        view_->rpc(&NPCController::SpawnTrail, net::Target::All, touch.point);
      }
    }
    if (!hitClear) {
      physics::RaycastHit plain;
      // A miss or a blocked shot still draws a trail, up to the first thing of any layer or else
      // to full range.
      engine::Vec3 end = world.Raycast(origin, shot, plain, ws.maxDistance, anyLayer) ? plain.point
                                                                                     : transform().position() + shot;
      view_->rpc(&NPCController::SpawnTrail, net::Target::All, end);
    }
  }
  if (shootSoundAS && ws.shootSound) shootSoundAS->PlayOneShot(ws.shootSound);
  co_await engine::Wait(ws.timeBtwShots);
  canShoot = true;
}

void NPCController::HitPoint(const physics::RaycastHit& hit, float damage, bool pushWithDistance,
                             float pushMultiplier) {
  engine::GameObject* struck = Struck(hit);
  if (!struck || struck == &gameObject()) return;
  float d = engine::Distance(transform().position(), hit.point);
  if (pushWithDistance) {
    // Push fades with distance: full below 0.3, none from 1 on. At 0.65 the factor is 1 - 0.35 /
    // 0.7 = 0.5, so a multiplier of 2 becomes 1.
    if (d >= 1) pushMultiplier = 0;
    else if (d >= 0.3f) pushMultiplier *= engine::Clamp01(1 - (d - 0.3f) / 0.7f);
  }
  engine::LogMessage("DISTANCE          {0}", d);
  engine::LogMessage("pushMultiplier          {0}", pushMultiplier);
  auto* victim = struck->GetComponent<net::NetView>();
  if (!victim) return;
  engine::Vec3 p = transform().position();
  // Sent as the attacker. A struck pedestrian accepts it only if the sender controls this view.
  const net::Value self(int32_t(view_->id()));
  if (struck->CompareTag("Player") || struck->CompareTag("NPC")) {
    view_->rpc(&NPCController::RPC_BloodEffect, net::Target::All, struck->transform().position(), damage);
    net::Value weapon = struck->CompareTag("Player") ? net::Value(currentWeaponName) : net::Value();
    victim->rpc("RPC_TakeDamage", net::Target::All, {p, damage, self, false, pushMultiplier, weapon});
  } else if (struck->CompareTag("Car")) {
    // Cars take a different argument list under the same call name, so the order here must match
    // theirs, not the characters'.
    victim->rpc("RPC_TakeDamage", net::Target::All, {p, hit.point, damage, true, false});
  }
}

// ---- effects --------------------------------------------------------------------------------------

void NPCController::RPC_BloodEffect(engine::Vec3 hitPosition, float damage) {
  SpawnBloodBurst(scene(), bloodPref, transform().position(), hitPosition, damage);
}

void NPCController::SpawnTrail(engine::Vec3 hitPoint) {
  if (!engine::IsFinite(hitPoint) || bulletTrail.empty() || !pointShot) return;
  StartRoutine(BulletTrail(*this, bulletTrail, pointShot, hitPoint, bulletTrailTime));
}

void NPCController::InstSpray() {
  if (!sprayPref.empty()) scene().Instantiate(sprayPref.name, transform().position(), engine::QuatIdentity());
}

void NPCController::OnTriggerEnter(physics::Collider& other) {
  // Each copy may touch the water, but only the owner reports it, so the damage is dealt once.
  if (!isOwner() || !other.gameObject().CompareTag("Water")) return;
  // 100 equals the default maxHealth, enough to kill an unhurt pedestrian.
  view_->rpc(&NPCController::RPC_TakeDamage, net::Target::All, transform().position(), 100.0f, std::nullopt, false,
             1.0f, std::nullopt);
  view_->rpc(&NPCController::InstSpray, net::Target::All);
}

void NPCController::OnTriggerStay(physics::Collider& other) {
  // This fires repeatedly while the two overlap; _isFallExplosion keeps one blast from hitting
  // again during the fall.
  if (!isOwner() || _inCar || _isFallExplosion || !other.gameObject().CompareTag("Explosion")) return;
  // forceExplosion is passed as damage. Even at its default of 1 the push multiplier of 1 is above
  // 0, so the blast knocks the pedestrian down.
  view_->rpc(&NPCController::RPC_TakeDamage, net::Target::All, other.gameObject().transform().position(),
             forceExplosion, std::nullopt, true, 1.0f, std::nullopt);
}

// ---- speech ---------------------------------------------------------------------------------------

engine::Routine NPCController::Speech() {
  while (true) {
    // A roll of 0 or 1 out of 100 every 5 seconds: while wandering, a line comes about once in 250
    // seconds on average.
    if (!_isDead && currentState == State::Wandering && client().rng().Range(0, 100) <= 1 && !phrase.empty() &&
        phrase[0] && !phrase[0]->messages.empty()) {
      const auto& lines = phrase[0]->messages;
      OnMessageSubmit(lines[size_t(client().rng().Range(0, int(lines.size())))]);
    }
    co_await engine::Wait(5.0f);
  }
}

void NPCController::OnMessageSubmit(const std::string& text) {
  if (isMessageDisplayed || text.empty()) return;
  // A late joiner needs only the line on show now, not every line said before.
  view_->rpcReplacing(&NPCController::DisplayMessage, net::Target::AllBuffered, text);
}

void NPCController::DisplayMessage(std::string message, const net::MessageInfo& info) {
  // 10 text units show for 10 * 0.2 + 2 = 4 seconds. Someone who joins 3 seconds after it was sent
  // sees it for 1 second.
  float seconds = float(engine::TextUnits(message)) * 0.2f + 2.0f;
  // A line replayed for a late joiner shows only for what is left of its time on the shared clock.
  if (net::Client* net = view_ ? view_->netClient() : nullptr) {
    double left = info.sentTime + double(seconds) - net->serverTime();
    if (left <= 0) return;
    // The minimum covers a local clock running behind the send time, which would otherwise stretch
    // the display.
    seconds = std::min(seconds, float(left));
  }
  if (messageDisplay) {
    messageDisplay->SetText(message);
    messageDisplay->gameObject().SetActive(true);
  }
  isMessageDisplayed = true;
  // Without this, the timeout of an earlier line would wipe the new one too soon.
  StopRoutine(message_);
  message_ = StartRoutine(MessageTimeout(seconds));
}

engine::Routine NPCController::MessageTimeout(float seconds) {
  co_await engine::Wait(seconds);
  ClearMessage();
}

void NPCController::ClearMessage() {
  if (messageDisplay) {
    messageDisplay->SetText("");
    messageDisplay->gameObject().SetActive(false);  // nothing to show: no frame work either
  }
  // Reopens OnMessageSubmit, which turns lines away while one is on show.
  isMessageDisplayed = false;
}

// ---- health bar -----------------------------------------------------------------------------------

void NPCController::UpdateHealthBar() {
  StartFadeOutAndDisable();
  // A maxHealth of 0 gives an empty bar instead of a division by zero.
  if (greengroundImage) greengroundImage->SetFillAmount(maxHealth > 0 ? health / maxHealth : 0);
}

void NPCController::StartFadeOutAndDisable() {
  if (isFading) StopRoutine(fadeOutRoutine);
  // An inactive pedestrian, such as one back in the pool, starts no fade.
  if (!isActiveAndEnabled()) return;
  fadeOutRoutine = StartRoutine(FadeOutBar(*this, canvasGroup, isFading));
}

}  // namespace gameplay
