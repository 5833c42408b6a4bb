// Weapons: selection, pickups, attacks, hits, sounds, blood and trails.
#include <cmath>

#include "data/WeaponId.h"
#include "gameplay/MatchHost.h"
#include "gameplay/CharacterEffects.h"
#include "gameplay/player/PlayerController.h"
#include "world/TakeWeapon.h"
#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

namespace {
const engine::Color kAmmoWhite(1, 1, 1, 1);
const engine::Color kAmmoYellow(1, 0.92156863f, 0.015686275f, 1);
}  // namespace

// The sprite shown in WeaponImage carries the weapon id as its name, so the picture is also what
// decides which weapon StartShootCoroutine fires.
std::string PlayerController::SelectedWeaponName() const {
  return WeaponImage && WeaponImage->sprite ? WeaponImage->sprite->name : std::string();
}

// Without a colour the label keeps the one it had before.
void PlayerController::SetAmmoText(const std::string& text, const engine::Color* color) {
  engine::Text* t = ammoText();
  if (!t) return;
  t->SetText(text);
  if (color) t->color = *color;
}

// The number is a step: 1 for the next category, -1 for the previous one, 0 to show the current
// one again after its weapon has changed.
void PlayerController::WeaponPick(int number) {
  if (!WeaponDataSO) return;
  int last = int(WeaponDataSO->WeaponPicked.size()) - 1;
  if (last < 0) return;
  // Walk in the direction asked and stop at the first category holding a weapon;
  // category 0 always counts, so this ends within one lap.
  for (int tries = 0; tries <= last + 1; ++tries) {
    selectedWeapon += number;
    // With four categories last is 3: a step of 1 from 3 gives 4 and wraps to 0, and a step of -1
    // from 0 wraps to 3.
    if (selectedWeapon > last) selectedWeapon = 0;
    if (selectedWeapon < 0) selectedWeapon = last;
    // Every hand is hidden on each pass, so a category that was shown and then found empty does
    // not stay visible.
    for (auto& sr : WeaponsSR)
      if (sr) sr->gameObject().SetActive(false);
    int c = selectedWeapon;
    engine::SpriteRenderer* hand = c < int(WeaponsSR.size()) ? WeaponsSR[size_t(c)].get() : nullptr;
    engine::SpritePtr held = c < int(currentWeapon.size()) ? currentWeapon[size_t(c)] : nullptr;
    if (c == 0) {
      if (WeaponImage) WeaponImage->sprite = held;
      if (hand) hand->sprite = held;
      data::WeaponSO* w = WeaponDataSO->GetWeapon(0, MeleeIndex());
      // A melee weapon whose durability is 0 does not wear out: its label is blank and its hand
      // renderer stays hidden.
      if (w && w->weaponSettings.durability != 0) {
        SetAmmoText(std::to_string(w->weaponSettings.burningDurability));
        if (hand) hand->gameObject().SetActive(true);
      } else {
        SetAmmoText("");
      }
      break;
    }
    if (hand) hand->gameObject().SetActive(true);
    if (held) {
      if (WeaponImage) WeaponImage->sprite = held;
      if (hand) hand->sprite = held;
      if (auto* cat = WeaponDataSO->GetCategory(c)) {
        std::string n = std::to_string(cat->storedAmmo + cat->burningAmmo);
        // White means burningAmmo is left, yellow that only storedAmmo remains. With 20 stored and
        // 5 burning the label reads 25 in white; with 20 and 0 it reads 20 in yellow.
        if (cat->burningAmmo > 0) SetAmmoText(n, &kAmmoWhite);
        else if (cat->storedAmmo <= 0) SetAmmoText("");
        else SetAmmoText(n, &kAmmoYellow);
      }
      break;
    }
    // An empty category: keep going; a refresh (0) moves on as the next button would.
    if (number == 0) number = 1;
  }
  // An attack still waiting out its delayBefore must not go off after the switch.
  StopWeaponShootCoroutine();
}

// The name is resolved here and travels as three indexes. A name that resolves to nothing sends no
// call and leaves the pickup standing.
void PlayerController::TakeWeapon(const std::string& weaponName, world::TakeWeapon* weaponObj) {
  if (!WeaponDataSO || !view_) return;
  auto id = WeaponDataSO->Resolve(weaponName);
  if (!id) return;
  view_->rpc(&PlayerController::TakeWeapon_RPC, net::Target::AllBuffered, int(id->category), int(id->weapon),
             int(id->skin));
  if (weaponObj) scene().Destroy(&weaponObj->gameObject());
}

void PlayerController::TakeWeapon_RPC(int category, int weapon, int skin) {
  const data::SkinWeapon* s = WeaponDataSO ? WeaponDataSO->GetSkin(category, weapon, skin) : nullptr;
  // The indexes arrive over the network, so they are checked against the weapon data and the
  // category limit before SetHandSprite uses them.
  if (!s || category >= kWeaponCategories) {
    engine::LogError("PlayerController: weapon {0}-{1}-{2} out of range", category, weapon, skin);
    return;
  }
  SetHandSprite(category, s->skinSprite);
  // Every copy gets the new hand sprite, but selection and ammunition label belong to the owner.
  // The step of 0 redraws the current category without moving on, unless it is empty.
  if (isOwner()) WeaponPick(0);
}

// Strips the character down to bare hands. Only burningAmmo and burningDurability are cleared;
// storedAmmo survives.
void PlayerController::RemoveWeapon() {
  if (!WeaponDataSO) return;
  for (size_t i = 0; i < currentWeapon.size(); ++i) {
    if (auto* cat = WeaponDataSO->GetCategory(int(i))) cat->burningAmmo = 0;
    if (auto* c0 = WeaponDataSO->GetCategory(0))
      for (auto* w : c0->weapon)
        if (w) w->weaponSettings.burningDurability = 0;
    currentWeapon[i] = nullptr;
  }
  // This has to follow the loop, which empties slot 0 as well.
  const data::SkinWeapon* hands = WeaponDataSO->GetSkin(0, 0, 0);
  SetHandSprite(0, hands ? hands->skinSprite : nullptr);
  // The other slots are empty by now, so the step of 1 runs on round to category 0.
  WeaponPick(1);
}

void PlayerController::StartShootCoroutine() {
  if (!isOwner()) return;
  std::string name = SelectedWeaponName();
  auto id = data::WeaponId::TryParse(name);
  if (!id) return;
  auto& can = CanShoot();
  // Readiness is kept per category, so a weapon still cooling down does not block one from another
  // category. The index is range checked before it is used.
  if (id->category < 0 || id->category >= int(can.size()) || !can[size_t(id->category)]) return;
  weaponShootCoroutine = StartRoutine(WeaponShoot(name));
}

// Stops the attack only. The cooldown started by WeaponShoot is a routine of its own and keeps
// running.
void PlayerController::StopWeaponShootCoroutine() {
  StopRoutine(weaponShootCoroutine);
  weaponShootCoroutine.Reset();
}

// Runs apart from WeaponShoot so that a category becomes ready again even when a weapon switch
// cuts the attack short.
engine::Routine PlayerController::CanShootEnable(int indexCategory, float timeBtwShot) {
  co_await engine::Wait(timeBtwShot);
  auto& can = CanShoot();
  if (indexCategory >= 0 && indexCategory < int(can.size())) can[size_t(indexCategory)] = true;
}

// One attack: it locks its category, waits delayBefore, then either sweeps a box for melee hits or
// spends a round and fires bulletCount pellets. The name is taken by value because the routine
// outlives the call that started it.
engine::Routine PlayerController::WeaponShoot(std::string weaponName) {
  auto id = WeaponDataSO ? WeaponDataSO->Resolve(weaponName) : std::nullopt;
  data::WeaponSO* w = id ? WeaponDataSO->GetWeapon(id->category, id->weapon) : nullptr;
  if (!w || !pointShot) co_return;
  const int cat = id->category;
  data::WeaponSettings& ws = w->weaponSettings;
  CanShoot()[size_t(cat)] = false;
  auto& enable = CanShotEnableCorutine();
  // An older cooldown still running would unlock the category too early. With delayBefore 0.2 and
  // timeBtwShots 0.5 the category opens 0.7 seconds after the attack began.
  StopRoutine(enable[size_t(cat)]);
  enable[size_t(cat)] = StartRoutine(CanShootEnable(cat, ws.delayBefore + ws.timeBtwShots));
  co_await engine::Wait(ws.delayBefore);
  // The muzzle was there before the wait but may be gone after it.
  if (!pointShot) co_return;
  auto& world = physics::PhysicsWorld::Of(scene());
  auto& rng = client().rng();
  physics::QueryFilter dmg;
  dmg.layerMask = layerDamage.value;
  dmg.triggers = physics::QueryTriggers::Ignore;

  if (ws.isMelee) {
    // An area swing takes its direction and rotation from pointMeeleAnim when that is set, while
    // the box still starts at pointShot.
    engine::Transform* dirT = ws.isAoE && pointMeeleAnim ? pointMeeleAnim.get() : pointShot.get();
    float r = rng.Range(-ws.scatterValue, ws.scatterValue);
    // Scatter is a sideways offset at full range, not an angle: with maxDistance 2 and
    // scatterValue 0.5 the swing turns by at most about 14 degrees.
    engine::Vec3 dir = dirT->up() * ws.maxDistance + dirT->right() * r;
    auto hits = world.BoxCastAll(pointShot->position(), {ws.meleeRadius, 0.01f, 0.3f}, dir, dirT->rotation(),
                                 ws.maxDistance, dmg);
    // Fewer than two hits counts as a miss, with no wear and no damage. The loop also passes over
    // the attacker's own object and its children.
    if (hits.size() >= 2) {
      bool broken = false;
      for (auto& h : hits) {
        engine::GameObject* go = h.gameObject();
        if (!go || go == &gameObject() || go->transform().IsChildOf(&transform())) continue;
        // Wear is counted per collider struck, not per swing: with burningDurability 5, a swing
        // that lands on three colliders leaves 2.
        if (ws.burningDurability < 1 || ws.durability < 1) {
          SetAmmoText("");
        } else {
          SetAmmoText(std::to_string(ws.burningDurability));
          --ws.burningDurability;
        }
        HitPoint(h, ws.damage, ws._push, ws.pushMultiplier, weaponName);
        if ((go->CompareTag("Player") || go->CompareTag("NPC")) && ws.hitSound)
          view_->rpc(&PlayerController::RPC_PlayOneShotSound, net::Target::All, weaponName, true);
        // The swing still lands on everyone it touched; the weapon breaks once.
        if (ws.burningDurability < 1 && ws.durability > 0 && !broken) {
          broken = true;
          // Going through TakeWeapon swaps the broken weapon for 0-0-0 on every copy. The sound
          // call below still names the broken one, which the slot no longer holds.
          TakeWeapon("0-0-0", nullptr);
          view_->rpc(&PlayerController::RPC_PlayOneShotSoundDestroy, net::Target::All, weaponName);
        }
      }
    }
  } else {
    auto* category = WeaponDataSO->GetCategory(cat);
    // A shot costs one round however many pellets it fires, and burningAmmo goes first. With 20
    // stored and 1 burning, the first shot shows 20 in white and the next 19 in yellow.
    if (category->burningAmmo >= 1) {
      --category->burningAmmo;
      SetAmmoText(std::to_string(category->storedAmmo + category->burningAmmo), &kAmmoWhite);
    } else if (category->storedAmmo >= 1) {
      --category->storedAmmo;
      SetAmmoText(std::to_string(category->storedAmmo + category->burningAmmo), &kAmmoYellow);
    } else {
      // The empty click is heard only here; no call is sent, and the early return skips the shot
      // sound below.
      if (shootSoundAS && ws.blankShotSound) {
        shootSoundAS->pitch = rng.Range(0.95f, 1.05f);
        shootSoundAS->PlayOneShot(ws.blankShotSound);
      }
      SetAmmoText("");
      co_await engine::Wait(ws.timeBtwShots);
      CanShoot()[size_t(cat)] = true;
      co_return;
    }
    physics::QueryFilter build = SolidQuery(uint32_t(engine::Layers::GetMask({"Build"})));
    physics::QueryFilter anyLayer = SolidQuery(physics::kAllLayers, &gameObject());
    // Pellets leave from inside the shooter's own capsule: never count it.
    physics::QueryFilter shot = dmg;
    shot.ignore = &gameObject();
    shot.startOverlaps = false;
    // Rockets sweep a wider box than raycast shots, so they pick up a target further off the line
    // of aim.
    float w2 = ws.isRaycastShoot ? 0.01f : 0.4f;
    for (int p = 0; p < ws.bulletCount; ++p) {
      float r = rng.Range(-ws.scatterValue, ws.scatterValue);
      engine::Vec3 origin = pointShot->position();
      engine::Vec3 aim = pointShot->up() * ws.maxDistance + pointShot->right() * r;
      engine::Vec3 end;
      physics::RaycastHit touch;
      bool touched = world.BoxCast(origin, {w2, 0.01f, 1.0f}, aim, pointShot->rotation(), touch, ws.maxDistance, shot);
      bool clear = false;
      if (touched && touch.collider) {
        engine::Vec3 objPos = touch.transform() ? touch.transform()->position() : touch.point;
        // The sweep looks only at damage layers and so passes through buildings on other layers. A
        // line from the struck object back to the muzzle that meets a building rejects the hit.
        clear = !world.Linecast(objPos, origin, build);
        if (clear) {
          end = touch.point;
          // Only a raycast shot hurts here. A rocket merely takes the point as its target, and its
          // blast deals the damage later.
          if (ws.isRaycastShoot) {
            HitPoint(touch, ws.damage, ws._push, ws.pushMultiplier, weaponName);
            engine::GameObject* go = touch.gameObject();
            if (go && (go->CompareTag("Player") || go->CompareTag("NPC")))
              view_->rpc(&PlayerController::RPC_PlayAtPointSound, net::Target::All, weaponName, touch.point);
          }
        }
      }
      // Nothing was struck, or a building stood between: the shot ends at the first solid thing on
      // the ray, or at full range.
      if (!clear) {
        physics::RaycastHit plain;
        if (world.Raycast(origin, aim, plain, ws.maxDistance, anyLayer)) end = plain.point;
        else end = transform().position() + aim;
      }
      // Each copy draws its own trail, so that goes out as a call. SpawnRocket is called on this
      // client alone because it creates a networked object; a call to all would launch one rocket
      // per client.
      if (ws.isRaycastShoot) view_->rpc(&PlayerController::SpawnTrail, net::Target::All, end);
      else SpawnRocket(origin, end, ws.rocketSpeed, ws.damage);
    }
  }
  // Sent once per attack, not per pellet, and also when a melee swing hits nothing.
  if (ws.shootSound) view_->rpc(&PlayerController::RPC_PlayOneShotSound, net::Target::All, weaponName, false);
}

void PlayerController::HitPoint(const physics::RaycastHit& hit, float damage, bool pushWithDistance,
                                float pushMultiplier, const std::string& weaponName) {
  engine::GameObject* go = hit.gameObject();
  if (!go) return;
  float d = engine::Distance(transform().position(), hit.point);
  // The push is full below 0.2, fades linearly and is gone from 1 on: at 0.6 the factor is 1 - 0.4
  // / 0.8, or 0.5. Damage does not fade with distance.
  if (pushWithDistance) {
    if (d >= 1) pushMultiplier = 0;
    else if (d >= 0.2f) pushMultiplier *= engine::Clamp01(1 - (d - 0.2f) / 0.8f);
  }
  engine::LogMessage("DISTANCE          {0}", d);
  engine::LogMessage("pushMultiplier          {0}", pushMultiplier);
  // The struck character is found from the collider up, since colliders may sit on children.
  engine::GameObject* target = go;
  if (auto* v = go->GetComponentInParent<net::NetView>()) target = &v->gameObject();
  // This may be null: a target without a view still bleeds, but no damage call can be sent to it.
  auto* victimView = target->GetComponent<net::NetView>();
  // The hit names its own weapon: by the time the victim's phone credits the kill,
  // its copy of the attacker may still show a weapon the attacker has lost or put away.
  if (target->CompareTag("Player")) {
    if (target == &gameObject()) return;
    // Blood is for everyone to see and goes through the attacker's view; the damage below goes
    // only to the owner of the struck character.
    view_->rpc(&PlayerController::RPC_BloodEffect, net::Target::All, target->transform().position(), damage);
    if (victimView)
      victimView->rpcTo(&PlayerController::RPC_TakeDamage, victimView->owner(), transform().position(), damage,
                        view_->id(), pushWithDistance, pushMultiplier, weaponName);
  } else if (target->CompareTag("NPC") || target->CompareTag("ZombieNPC")) {
    view_->rpc(&PlayerController::RPC_BloodEffect, net::Target::All, target->transform().position(), damage);
    // Pedestrians and zombies answer the same name and arguments; their classes come with them.
    if (victimView)
      victimView->rpc("RPC_TakeDamage", net::Target::All,
                      {transform().position(), damage, net::Value(int32_t(view_->id())), pushWithDistance,
                       pushMultiplier, weaponName});
  } else if (target->CompareTag("Car")) {
    // A car's own damage call of that name; its class comes with the cars.
    if (victimView)
      victimView->rpc("RPC_TakeDamage", net::Target::All, {transform().position(), hit.point, damage, true, true});
  }
}

void PlayerController::CheckAimAtPlayer() {
  if (!pointShot) return;
  physics::QueryFilter f;
  f.layerMask = uint32_t(engine::Layers::GetMask({"Player"}));
  f.ignore = &gameObject();
  physics::RaycastHit hit;
  // The thin box reaches 10 units and stops at the first Player-layer collider other than the one
  // on this object.
  if (!physics::PhysicsWorld::Of(scene()).BoxCast(pointShot->position(), {0.01f, 0.01f, 1.0f}, pointShot->up(),
                                                  pointShot->rotation(), hit, 10.0f, f))
    return;
  engine::GameObject* go = hit.gameObject();
  if (!go) return;
  auto* pc = go->GetComponentInParent<PlayerController>();
  if (pc && pc->gameObject().CompareTag("Player")) pc->StartFadeOutAndDisable();
}

void PlayerController::BloodEffect(engine::Vec3 hit, float damage) {
  // HitPoint sends the blood call through the attacker's view, so this transform is the attacker's
  // and hit is where the victim stands.
  SpawnBloodBurst(scene(), bloodPref, transform().position(), hit, damage);
}

void PlayerController::RPC_BloodEffect(engine::Vec3 hitPosition, float damage) {
  // The values come over the network; a NaN or infinite one would end up in the effect's
  // placement.
  if (!engine::IsFinite(hitPosition) || !std::isfinite(damage)) return;
  BloodEffect(hitPosition, damage);
}

void PlayerController::RPC_PlayOneShotSound(std::string weaponName, bool isHit) {
  // Only the weapon's name and a flag travel; each client finds the clip in its own weapon data.
  data::WeaponSO* w = WeaponDataSO ? WeaponDataSO->FindWeapon(weaponName) : nullptr;
  if (!w || !shootSoundAS) return;
  auto& clip = isHit ? w->weaponSettings.hitSound : w->weaponSettings.shootSound;
  if (!clip) return;
  shootSoundAS->pitch = client().rng().Range(0.9f, isHit ? 1.3f : 1.1f);
  shootSoundAS->PlayOneShot(clip);
}

void PlayerController::RPC_PlayOneShotSoundDestroy(std::string weaponName) {
  data::WeaponSO* w = WeaponDataSO ? WeaponDataSO->FindWeapon(weaponName) : nullptr;
  if (!w || !shootSoundAS || !w->weaponSettings.destroySound) return;
  shootSoundAS->pitch = client().rng().Range(0.9f, 1.3f);
  shootSoundAS->PlayOneShot(w->weaponSettings.destroySound);
}

void PlayerController::RPC_PlayAtPointSound(std::string weaponName, engine::Vec3 hitTrans) {
  data::WeaponSO* w = WeaponDataSO ? WeaponDataSO->FindWeapon(weaponName) : nullptr;
  if (!w || !shootSoundAS || !w->weaponSettings.hitSound || !engine::IsFinite(hitTrans)) return;
  float db = 0;
  // The mixer gives decibels, and PlayOneShot gets a linear factor: 0 dB becomes 1 and -20 dB
  // becomes 0.1. Without a mixer value nothing is played.
  if (!audioMixer || !audioMixer->GetFloat("SoundVolume", db)) return;
  // Sound has no position here: the point sound plays on the character's source at the mixer's volume.
  shootSoundAS->PlayOneShot(w->weaponSettings.hitSound, std::pow(10.0f, db / 20.0f));
}

void PlayerController::SpawnTrail(engine::Vec3 hitPoint) {
  if (!engine::IsFinite(hitPoint) || bulletTrail.empty() || !pointShot) return;
  StartRoutine(TrailRoutine(hitPoint));
}

engine::Routine PlayerController::TrailRoutine(engine::Vec3 hitPoint) {
  return BulletTrail(*this, bulletTrail, pointShot, hitPoint, bulletTrailTime);
}

}  // namespace gameplay
