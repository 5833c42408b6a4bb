/*
 * Runs a zombie that wanders the navigation mesh, chases a target, strikes it on animation events
 * and takes damage by network call. Update drives the wandering and chasing steps; TakeDamage
 * lowers health and may switch the target, but only the owner's copy declares death and removes
 * the object. Instances are reused, so Awake records the template's values and OnEnable restores
 * them for later lives. A per-phone registry lists the enabled zombies and counts the living owned
 * ones; OnEnable, OnDisable and death keep it current.
 */
#include "live/ZombieNPC.h"

#include <cmath>
#include <vector>

#include "gameplay/CharacterEffects.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace live {

namespace {
// Values written to the animator's "State" integer through SetState.
constexpr int kWalk = 1, kDying = 2, kAttacking = 3;
constexpr int kWalkableArea = 1;
}  // namespace

void ZombieNPC::Fields(engine::FieldTable<ZombieNPC>& t) {
  t.field("agent", &ZombieNPC::agent)
      .field("body", &ZombieNPC::body)
      .field("nicknameText", &ZombieNPC::nicknameText)
      .field("commentText", &ZombieNPC::commentText)
      .field("spriteHeadAva", &ZombieNPC::spriteHeadAva)
      .field("deathEffect", &ZombieNPC::deathEffect)
      .field("anim", &ZombieNPC::anim)
      .field("damage", &ZombieNPC::damage)
      .field("wanderRadius", &ZombieNPC::wanderRadius)
      .field("attackRange", &ZombieNPC::attackRange)
      .field("chaseRange", &ZombieNPC::chaseRange)
      .field("health", &ZombieNPC::health)
      .field("maxHealth", &ZombieNPC::maxHealth)
      .field("greengroundImage", &ZombieNPC::greengroundImage)
      .field("whitegroundImage", &ZombieNPC::whitegroundImage)
      .field("delayBeforeSmoothDecrease", &ZombieNPC::delayBeforeSmoothDecrease)
      .field("smoothSpeed", &ZombieNPC::smoothSpeed)
      .field("canvasGroup", &ZombieNPC::canvasGroup);
}

void ZombieNPC::Awake() {
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("ZombieNPC '{0}' has no NetView", name());
    return;
  }
  view_->registerRpc("RPC_TakeDamage", this, &ZombieNPC::RPC_TakeDamage);
  // ResetLife puts these back. Gift code overwrites health, scale and head picture on the
  // instance, so the template's values have to be taken before that.
  authored_.health = health;
  authored_.maxHealth = maxHealth;
  authored_.scale = transform().localScale();
  if (spriteHeadAva) {
    authored_.head = spriteHeadAva->sprite;
    authored_.headColor = spriteHeadAva->color;
  }
}

namespace {
// Per phone, so a gift or a comment need not search the scene for zombies.
struct ZombieRegistry {
  int owned = 0;  // alive ones this phone runs
  std::vector<engine::Ref<ZombieNPC>> enabled;
};
}  // namespace

int ZombieNPC::LiveOwned(engine::Client& phone) { return phone.Service<ZombieRegistry>().owned; }

// Returns a new vector without the stale handles, so a caller's loop is unaffected if a zombie
// registers or leaves meanwhile.
std::vector<ZombieNPC*> ZombieNPC::Enabled(engine::Client& phone) {
  std::vector<ZombieNPC*> out;
  for (auto& r : phone.Service<ZombieRegistry>().enabled)
    if (ZombieNPC* z = r.get()) out.push_back(z);
  return out;
}

// counted_ lets each zombie add or remove itself just once. A dead one is uncounted in TakeDamage,
// and the later call from OnDisable changes nothing.
void ZombieNPC::Count(bool on) {
  if (on == counted_) return;
  counted_ = on;
  client().Service<ZombieRegistry>().owned += on ? 1 : -1;
}

void ZombieNPC::Register(bool on) {
  auto& list = client().Service<ZombieRegistry>().enabled;
  // Its own entry goes first even when enabling, so there is never a duplicate; stale handles are
  // swept out on the way.
  std::erase_if(list, [this](const engine::Ref<ZombieNPC>& r) { return !r || r.get() == this; });
  if (on) list.emplace_back(this);
}

void ZombieNPC::OnEnable() {
  // A copy the pool hands out again starts a new zombie: nothing of the last one's viewer, health or death stays.
  if (lived_) ResetLife();
  // The first enable skips the reset, as the authored values are still in place and Start sets the
  // first state.
  lived_ = true;
  Count(isOwner());
  Register(true);
  // A copy goes where the owner's position stream puts it; an agent of its own would
  // fight the stream and plan a new path for every update. Its decisions still run.
  if (agent) agent->SetEnabled(isOwner());
  // Without this, the first velocity after reuse would be measured from where the previous life
  // ended.
  lastPosition_ = transform().position();
}

void ZombieNPC::OnDisable() {
  Count(false);
  Register(false);
}

namespace {
// A part of the zombie's own object: it lives as long as the zombie, and the
// pool's reuse only made the old handle stale.
template <class T>
void Retake(engine::Ref<T>& part) {
  part = part.rawUnchecked();
}
}  // namespace

void ZombieNPC::ResetLife() {
  // The handles are renewed first, because the null tests further down would take stale ones for
  // missing parts and skip them. target and targetView belong to other objects, so they are
  // cleared instead.
  Retake(agent);
  Retake(body);
  Retake(nicknameText);
  Retake(commentText);
  Retake(spriteHeadAva);
  Retake(anim);
  Retake(greengroundImage);
  Retake(whitegroundImage);
  Retake(canvasGroup);
  health = authored_.health;
  maxHealth = authored_.maxHealth;
  _isDead = false;
  _attackIsStarted = false;
  lastHitPlayerID.reset();
  target = nullptr;
  targetView = nullptr;
  transform().SetLocalScale(authored_.scale);
  if (nicknameText) nicknameText->SetText("");
  if (commentText) commentText->SetText("");
  if (spriteHeadAva) {
    spriteHeadAva->sprite = authored_.head;
    spriteHeadAva->color = authored_.headColor;
  }
  if (greengroundImage) greengroundImage->SetFillAmount(1);
  if (whitegroundImage) whitegroundImage->SetFillAmount(1);
  // Matches the full bars just set, so the next smooth decrease does not begin from the last
  // life's level.
  currentForegroundFill = 1;
  // Undoes the Stop from Die or from an attack in the last life.
  if (agent) agent->Resume();
  SetState(kWalk);
  currentState = ZombieState::Wandering;
  PickWanderPoint();
}

void ZombieNPC::Start() {
  // Facing is set on `body` by FaceMovement and FacePoint, so the agent must not turn the object
  // as well.
  if (agent) agent->updateRotation = false;
  currentState = ZombieState::Wandering;
  PickWanderPoint();
}

// Without a view this is false, so such a zombie is not counted, does not strike and cannot
// declare its own death.
bool ZombieNPC::isOwner() const { return view_ && view_->isMine(); }

bool ZombieNPC::AgentReady() const { return agent && agent->isActiveAndEnabled() && agent->isOnNavMesh(); }

void ZombieNPC::SetState(int value) {
  animState_ = value;
  if (anim) anim->SetInteger("State", value);
}

void ZombieNPC::PickWanderPoint() {
  engine::Vec3 here = transform().position();
  engine::Vec3 random = here + client().rng().InsideUnitSphere() * wanderRadius;
  nav::NavMeshHit hit;
  // If no mesh point lies within reach, the zombie's own position is used; the next wander step
  // then counts as arrived and picks again.
  wanderPoint = nav::NavMeshSystem::SamplePosition(scene(), random, hit, wanderRadius, kWalkableArea) ? hit.position
                                                                                                      : here;
}

void ZombieNPC::Update() {
  float dt = scene().deltaTime();
  engine::Vec3 here = transform().position();
  // Measured ahead of the dead check so it stays current, and left unchanged when no time has
  // passed to avoid dividing by zero. FaceMovement uses it where no agent is ready.
  if (dt > 0) streamVelocity_ = (here - lastPosition_) / dt;
  lastPosition_ = here;
  if (_isDead) return;
  if (currentState == ZombieState::Wandering) WanderStep();
  else if (currentState == ZombieState::Chasing) ChaseStep();
}

void ZombieNPC::WanderStep() {
  // Within one unit counts as arrived, so the agent need not hit the point exactly.
  if (engine::Distance(transform().position(), wanderPoint) <= 1) {
    PickWanderPoint();
  } else {
    if (AgentReady()) agent->SetDestination(wanderPoint);
    SetState(kWalk);
    FaceMovement();
  }
  // The chase begins with the next Update. Neither step leads back to wandering; only Start and
  // ResetLife set that state.
  if (target && engine::Distance(transform().position(), target->transform().position()) < chaseRange)
    currentState = ZombieState::Chasing;
}

void ZombieNPC::ChaseStep() {
  if (!target) return;
  ++chaseSteps_;
  engine::Vec3 to = target->transform().position();
  float d = engine::Distance(transform().position(), to);
  // While _attackIsStarted is set, a target between attackRange and chaseRange matches neither
  // block, so the zombie stands until the clip's event clears the flag. Beyond chaseRange it drops
  // the attack and follows anyway. When the flag is clear and the target is already in
  // attackRange, both blocks run and the second one's stop and attack state win.
  if (d > chaseRange || !_attackIsStarted) {
    FaceMovement();
    if (agent) agent->Resume();
    if (d > chaseRange) _attackIsStarted = false;
    if (AgentReady()) agent->SetDestination(to);
    SetState(kWalk);
  }
  if (d <= attackRange) {
    FacePoint(to);
    _attackIsStarted = true;
    if (agent) agent->Stop();
    SetState(kAttacking);
  }
}

void ZombieNPC::FaceMovement() {
  if (!body) return;
  engine::Vec3 v = AgentReady() ? agent->velocity() : streamVelocity_;
  // This is a squared speed: at 0.1 units per second or less the old facing stays, so tiny
  // movements do not spin the body.
  if (engine::SqrMagnitude(v) <= 0.01f) return;
  // 57.29578 turns radians into degrees. Moving along +x gives 0 + 90 = 90 and along +z gives 90 +
  // 90 = 180 for the third angle; FacePoint uses the same formula, so the two agree.
  body->SetRotation(engine::Euler(90.0f, 0.0f, std::atan2(v.z, v.x) * 57.29578f + 90.0f));
}

void ZombieNPC::FacePoint(engine::Vec3 p) {
  if (!body) return;
  engine::Vec3 dir = p - transform().position();
  // A point straight above, below or at the zombie gives no direction, so the facing is kept.
  if (dir.x == 0 && dir.z == 0) return;
  body->SetRotation(engine::Euler(90.0f, 0.0f, std::atan2(dir.z, dir.x) * 57.29578f + 90.0f));
}

void ZombieNPC::Attack() {
  // The owner's copy alone hits: every copy plays the clip, and one hit a phone would multiply the damage.
  if (!isOwner() || _isDead || !targetView || !view_) return;
  ++attacksSent_;
  // The zombie's own view id travels with the hit to name it as the attacker.
  targetView->rpc("RPC_TakeDamage", net::Target::All,
                  {transform().position(), damage, net::Value(int32_t(view_->id())), true, 3.0f, std::string("0-0-0")});
}

// Clears the flag, whatever the name suggests: after this event ChaseStep may walk again.
void ZombieNPC::AttackIsStarted() { _attackIsStarted = false; }

void ZombieNPC::RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                               std::optional<std::string>, const net::MessageInfo& info) {
  // A negative amount would raise health, and a non-finite one would spoil the arithmetic in
  // TakeDamage.
  if (!std::isfinite(damage) || damage < 0) {
    engine::LogError("ZombieNPC: damage call refused (damage {0}, from player {1})", damage, info.sender);
    return;
  }
  // Whoever the call names becomes the target: believed only from the phone that speaks for that view.
  if (id) {
    net::NetView* attacker = net::Client::For(client()).findView(*id);
    if (attacker && attacker->controller() != info.sender) {
      engine::LogError("ZombieNPC: attacker {0} not controlled by sender {1}; damage taken without attacker", *id,
                       info.sender);
      id.reset();
    }
  }
  TakeDamage(damage, id, _push);
}

void ZombieNPC::TakeDamage(float damage, std::optional<int> attacker, bool push) {
  if (attacker) {
    if (net::NetView* v = net::Client::For(client()).findView(*attacker)) {
      targetView = v;
      // A dead zombie only lies there: a later hit names whom it blames, and it does not move again.
      if (v->gameObject().CompareTag("NPC")) {
        target = &v->gameObject();
        if (!_isDead && AgentReady()) agent->Resume();
        engine::LogMessage("Новая Цель НПС");
      } else {
        if (!_isDead) ChaseStep();
        target = &v->gameObject();
        engine::LogMessage("Новая Цель Игрок");
      }
    }
  }
  // Kept within 0 and maxHealth, so 200 damage on 150 health leaves exactly 0, which is what the
  // death branch below relies on.
  health = engine::Clamp(health - damage, 0.0f, maxHealth);
  if (health > 0) {
    if (_isDead) return;
    if (damage <= 25 && !push) ChaseStep();
    UpdateHealthBar();
    return;
  }
  if (_isDead) return;
  // Other copies only show the empty bar here and do not set _isDead; they go when the owner's
  // network removal reaches them.
  if (isOwner()) {
    _isDead = true;
    // Uncounted now, not when the body goes, so a new zombie can take the place under the gift
    // code's limit at once.
    Count(false);
    // Has to come before Die, which starts the removal routine; the other way round, that routine
    // would be stopped and the body would stay. The bar routines started by UpdateHealthBar below
    // escape it for the same reason.
    StopAllRoutines();
    Die();
    lastHitPlayerID = attacker;
  }
  UpdateHealthBar();
}

void ZombieNPC::Die() {
  if (agent) agent->Stop();
  SetState(kDying);
  if (!deathEffect.name.empty()) scene().Instantiate(deathEffect.name, transform().position(), engine::QuatIdentity());
  remove_ = StartRoutine(RemoveLater());
}

engine::Routine ZombieNPC::RemoveLater() {
  // The body stays for kRemoveAfter seconds, then goes through the network client, which also made
  // it.
  co_await engine::Wait(kRemoveAfter);
  net::Client::For(client()).destroy(&gameObject());
}

void ZombieNPC::UpdateHealthBar() {
  // The front bar jumps at once, 120 of 150 giving 0.8, while a routine handles the gradual
  // decrease. A maxHealth of zero shows an empty bar instead of dividing by it.
  if (greengroundImage) greengroundImage->SetFillAmount(maxHealth > 0 ? health / maxHealth : 0);
  StartFadeOutAndDisable();
  // A new hit replaces the running decrease, so two routines never work on the same bars.
  StopRoutine(smoothDecreaseForeground);
  if (isActiveAndEnabled())
    smoothDecreaseForeground = StartRoutine(gameplay::SmoothDecreaseBar(
        *this, whitegroundImage, greengroundImage, delayBeforeSmoothDecrease, smoothSpeed, currentForegroundFill));
}

void ZombieNPC::StartFadeOutAndDisable() {
  if (isFading) StopRoutine(fadeOutRoutine);
  if (!isActiveAndEnabled()) return;
  fadeOutRoutine = StartRoutine(gameplay::FadeOutBar(*this, canvasGroup, isFading));
}

void ZombieNPC::StartSendComment(std::string comment) {
  // Without this stop, the timer of an earlier comment would blank the new one too soon.
  StopRoutine(sendCommentCour);
  if (commentText) commentText->SetText(std::move(comment));
  if (isActiveAndEnabled()) sendCommentCour = StartRoutine(CommentTimeout());
}

engine::Routine ZombieNPC::CommentTimeout() {
  co_await engine::Wait(kCommentSeconds);
  if (commentText) commentText->SetText("");
}

void ZombieNPC::ShowAvatar(engine::SpritePtr sprite) {
  // Only over the template's placeholder: a head without a sprite stays as it is.
  if (!sprite || !spriteHeadAva || !spriteHeadAva->sprite) return;
  spriteHeadAva->sprite = std::move(sprite);
  // Starts fully transparent, and FadeInAvatar raises the alpha.
  spriteHeadAva->color = engine::Color(1, 1, 1, 0);
  // An earlier fade would otherwise keep writing its own alpha over the new one.
  StopRoutine(avatarFade_);
  if (isActiveAndEnabled()) avatarFade_ = StartRoutine(FadeInAvatar());
}

engine::Routine ZombieNPC::FadeInAvatar() {
  float elapsed = 0;
  while (elapsed < 0.5f) {
    co_await engine::NextFrame();
    elapsed += scene().deltaTime();
    // Reaches half alpha at 0.25 s. The image is tested again after each wait, since it may have
    // gone in between.
    if (spriteHeadAva) spriteHeadAva->color = engine::Color(1, 1, 1, engine::Clamp01(elapsed / 0.5f));
  }
  if (spriteHeadAva) spriteHeadAva->color = engine::Color(1, 1, 1, 1);
}

}  // namespace live
