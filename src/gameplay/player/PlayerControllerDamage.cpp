// Damage on the owner's copy, the health bars, death, kill credit and respawn.
#include <cmath>

#include "data/ColorText.h"
#include "gameplay/CharacterEffects.h"
#include "gameplay/player/CameraController.h"
#include "gameplay/player/DamageVignette.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "gameplay/MatchHost.h"

namespace gameplay {

namespace {
// With either pointer null the camera keeps its former target.
void PointCamera(CameraController* cam, engine::GameObject* at) {
  if (cam && at) cam->target = &at->transform();
}
}  // namespace

// Bad numbers drop the whole call, while a bad attacker id costs only the kill credit: the damage
// still goes on to TakeDamage. The received _push is not passed on.
void PlayerController::RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push,
                                      float pushMultiplier, std::optional<std::string> nameWeaponKiller,
                                      const net::MessageInfo& info) {
  // Damage comes from other phones: refuse what would poison health or physics.
  if (!std::isfinite(damage) || damage < 0 || !engine::IsFinite(hit) || !std::isfinite(pushMultiplier) ||
      pushMultiplier < 0) {
    engine::LogError("PlayerController: damage call refused (damage {0}, from player {1})", damage, info.sender);
    return;
  }
  // An attacker is believed only when the sender speaks for the view it names.
  if (id) {
    net::NetView* attacker = net::Client::For(client()).findView(*id);
    if (!attacker || attacker->controller() != info.sender) {
      engine::LogWarning("PlayerController: attacker {0} not owned by sender {1}; damage taken without attacker", *id,
                         info.sender);
      id.reset();
    }
  }
  TakeDamage(hit, damage, id, false, pushMultiplier, nameWeaponKiller.value_or(std::string()));
}

float PlayerController::KnockBackForce(float force) {
  // Three times the hardest any source hits (a wreck's 100 with a push of 1):
  // a forged huge value must not fling the body out of the city.
  constexpr float kMaxKnockBack = 300;
  return std::isfinite(force) ? engine::Clamp(force, 0.0f, kMaxKnockBack) : 0.0f;
}

void PlayerController::TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool, float pushMultiplier,
                                  const std::string& nameWeaponKiller) {
  // Health is decided on the owner's copy alone; the other phones learn it from the "Health"
  // property.
  if (!isOwner()) return;
  // The clamp stops at zero: 20 health minus 50 damage gives 0, not -30.
  health = engine::Clamp(health - damage, 0.0f, maxHealth);
  SetHealthProperty();
  // The _isDead test lets only the first lethal hit record a killer and start a death. That hit
  // overwrites lastHitPlayerID even when it has no attacker, so an earlier killer is not credited
  // again.
  if (health <= 0 && !_isDead) {
    _isDead = true;
    lastHitPlayerID = id;
    if (_inCar) {
      // Thrown out of the car; the death routine follows once the body lies still.
      DieInCar();
      if (damageVignette) damageVignette->TriggerDamageEffect(damage);
      return;
    }
    // A lethal hit throws with the plain damage, without pushMultiplier, so the body falls even
    // when the multiplier is 0.
    FallBack(hit, KnockBackForce(damage));
    engine::LogMessage("attacker {0}", id ? std::to_string(*id) : std::string("none"));
    engine::LogMessage("lastHitPlayerID {0}", lastHitPlayerID ? std::to_string(*lastHitPlayerID) : std::string("none"));
    view_->rpc(&PlayerController::RPC_DieAndRespawnCoroutine, net::Target::All, nameWeaponKiller);
  } else if ((damage > 25 || pushMultiplier > 0) && !_inCar) {
    // Damage 10 with a multiplier of 2 gives force 20. Damage 40 with a multiplier of 0 still
    // knocks the player down, but with force 0 and so no shove.
    FallBack(hit, KnockBackForce(damage * pushMultiplier));
  }
  if (damageVignette) damageVignette->TriggerDamageEffect(damage);
}

void PlayerController::RPC_DieAndRespawnCoroutine(std::string nameWeaponKiller) {
  // One death at a time: a second call while the routine runs changes nothing.
  if (dieRoutine_.running()) return;
  dieRoutine_ = StartRoutine(DieAndRespawn(std::move(nameWeaponKiller)));
}

engine::Routine PlayerController::DieAndRespawn(std::string nameWeaponKiller) {
  // Other copies only wait out the same time, which keeps dieRoutine_ running there, so repeated
  // calls are refused on them too.
  if (!isOwner()) {
    co_await engine::Wait(respawnTime);
    co_return;
  }
  auto& net = net::Client::For(client());
  // Ejection and StandUpFace read this flag so as not to send the death call again while this
  // routine runs.
  _isdieAndRespawn = true;
  if (playerManager && playerManager->mode() == GameMode::DeathMatch) RemoveWeapon();
  // The body leaves physics before its collider goes off; otherwise it could drop through the
  // ground. The sink routine lowers it instead.
  if (rb) rb->SetIsKinematic(true);
  sinkRoutine_ = StartRoutine(SmoothMoveToGround());
  if (_capsuleCollider) _capsuleCollider->SetEnabled(false);

  // Stays null both when the last hit had no attacker and when the attacker's view is gone. Either
  // way the camera stays on the victim, and no death or kill is reported from here.
  net::NetView* killerView = nullptr;
  if (lastHitPlayerID) {
    killerView = net.findView(*lastHitPlayerID);
    if (!killerView) engine::LogError("PlayerController: the killer's view {0} is missing", *lastHitPlayerID);
  }
  if (killerView) {
    if (MatchHost* host = Host()) host->ReportDeath(*this);
    PointCamera(cameraController.get(), &killerView->gameObject());
    std::string victimColor = client().prefs().HasKey("NicknameColor")
                                  ? client().prefs().GetString("NicknameColor")
                                  : std::string(data::ColorText::kDefault);
    auto* killer = killerView->gameObject().GetComponent<PlayerController>();
    std::string weapon = nameWeaponKiller;
    // Deaths started by Ejection or StandUpFace arrive with an empty weapon name, so the killer's
    // selected weapon is used. An index out of range or an empty slot leaves the name empty.
    if (weapon.empty() && killer && killer->selectedWeapon >= 0 &&
        killer->selectedWeapon < int(killer->currentWeapon.size()) && killer->currentWeapon[size_t(killer->selectedWeapon)])
      weapon = killer->currentWeapon[size_t(killer->selectedWeapon)]->name;
    std::string victimName = net.nickname();
    // Another player gets the credit and a feed row that updates the leaderboard. A self-kill gets
    // a row with that flag false and no credit.
    if (killer && killer != this) {
      const net::Player* kp = net.player(killerView->owner());
      std::string killerName = kp ? kp->nickname : std::string();
      if (MatchHost* host = Host()) host->CreditKill(*killerView, weapon);
      view_->rpc(&PlayerController::RPC_KillFeedCreate, net::Target::All, killerName,
                 std::string(data::ColorText::OrDefault(killer->colorString)), weapon, victimName, victimColor, true);
    } else if (killer == this) {
      engine::LogError("killerController is this");
      view_->rpc(&PlayerController::RPC_KillFeedCreate, net::Target::All, victimName,
                 std::string(data::ColorText::OrDefault(colorString)), weapon, victimName, victimColor, false);
    } else {
      // Pedestrians, zombies and cars: their rows come with those features.
      engine::LogError("killerController is null");
    }
  } else {
    PointCamera(cameraController.get(), &gameObject());
  }

  co_await engine::Wait(respawnTime);

  // ResetAnim clears the fall flags, without which Move would stay blocked, and gives the body
  // back to physics.
  ResetAnim();
  if (_capsuleCollider) _capsuleCollider->SetEnabled(true);
  _isDead = false;
  _isdieAndRespawn = false;
  PointCamera(cameraController.get(), &gameObject());
  health = maxHealth;
  // Stopped before the move to the spawn point, so a sink still in progress cannot shift the body
  // afterwards. Without a spawn transform the player comes back where it died.
  StopRoutine(sinkRoutine_);
  if (playerManager)
    if (engine::Transform* t = playerManager->SpawnTransform()) transform().SetPosition(t->position());
  // Sent after the refill, so the other phones get the full value.
  SetHealthProperty();
  ++respawnCount_;
}

void PlayerController::RPC_KillFeedCreate(std::string killerName, std::string killerColor, std::string weaponSpriteName,
                                          std::string victimName, std::string victimColor, bool leaderboardUpdate) {
  // The colours arrived over the network, so each phone applies the default itself. isOwner()
  // below is true only on the victim's phone, because the call goes out on the victim's view.
  killerColor = std::string(data::ColorText::OrDefault(killerColor));
  victimColor = std::string(data::ColorText::OrDefault(victimColor));
  if (MatchHost* host = Host())
    host->ReportKill({killerName, killerColor, weaponSpriteName, victimName, victimColor, isOwner()}, leaderboardUpdate);
}

void PlayerController::SetHealthProperty() {
  net::Client::For(client()).setPlayerProps({{"Health", net::Value(health)}});
}

// Publishes the maximum without touching the health field.
void PlayerController::SetInitialHealthProperty() {
  net::Client::For(client()).setPlayerProps({{"Health", net::Value(maxHealth)}});
}

// Takes health points, not a fraction: 75 of 100 fills 0.75. A maxHealth of 0 gives an empty bar
// instead of a division by zero.
void PlayerController::UpdateHealthBar(float localHealth) {
  if (!std::isfinite(localHealth)) return;
  StartFadeOutAndDisable();
  float fill = maxHealth > 0 ? localHealth / maxHealth : 0;
  if (backgroundImage) backgroundImage->SetFillAmount(fill);
  if (isOwner() && healthImageCanvas) healthImageCanvas->SetFillAmount(fill);
  // A quick second hit restarts the easing, so two routines never work on the same bar.
  StopRoutine(smoothDecreaseForeground);
  if (started_ || isActiveAndEnabled()) smoothDecreaseForeground = StartRoutine(SmoothDecreaseForeground());
}

engine::Routine PlayerController::SmoothDecreaseForeground() {
  return SmoothDecreaseBar(*this, foregroundImage, backgroundImage, delayBeforeSmoothDecrease, smoothSpeed,
                           currentForegroundFill);
}

void PlayerController::StartFadeOutAndDisable() {
  // The old fade is stopped before the active check, so an inactive object ends its fade without
  // starting a new one.
  if (isFading) StopRoutine(fadeOutRoutine);
  if (!isActiveAndEnabled()) return;
  fadeOutRoutine = StartRoutine(FadeOut());
}

engine::Routine PlayerController::FadeOut() { return FadeOutBar(*this, canvasGroup, isFading); }

engine::Routine PlayerController::SmoothMoveToGround() { return SinkToGround(*this, distanceToGround); }

}  // namespace gameplay
