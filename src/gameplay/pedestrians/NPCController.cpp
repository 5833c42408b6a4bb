// Start-up, pool reuse, walking the graph and the state machine of the owner's copy.
#include "gameplay/pedestrians/NPCController.h"

#include <cmath>

#include "data/WeaponId.h"
#include "gameplay/CharacterEffects.h"
#include "gameplay/MatchHost.h"
#include "gameplay/pedestrians/PhrasesSO.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Color.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/Collision.h"
#include "platform/physics/PhysicsWorld.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"
#include "world/Waypoint.h"
#include "world/WaypointManager.h"

namespace gameplay {

using State = NPCController::NPCState;

namespace {
// Sprites lie flat with their top along the heading: a heading is a turn about the vertical.
engine::Quat Facing(float headingDeg) { return engine::Euler(90.0f, headingDeg, 0.0f); }
// Taking dx first puts 0 degrees at world +z and 90 at +x: dx 1 and dz 0 give 90.
float HeadingOf(float dx, float dz) { return std::atan2(dx, dz) * engine::kRad2Deg; }
float AngleBetween(const engine::Quat& a, const engine::Quat& b) {
  // A quaternion and its negative are the same rotation, hence the absolute value. Rounding can
  // push the dot product past 1, where acos would return NaN.
  float d = std::fabs(glm::dot(a, b));
  return d >= 1 ? 0.0f : 2.0f * std::acos(d) * engine::kRad2Deg;
}
// The states in which GroundCheck may swap the sprites. Jumps, falls and throws are left out
// because they choose the body sprite and its pose themselves.
bool Walking(State s) {
  return s == State::Wandering || s == State::Fleeing || s == State::Chasing || s == State::Follow ||
         s == State::FollowToDoor;
}
}  // namespace

void NPCController::Fields(engine::FieldTable<NPCController>& t) {
  t.field("agent", &NPCController::agent)
      .field("speedRotation", &NPCController::speedRotation)
      .field("rb", &NPCController::rb)
      .field("head", &NPCController::head)
      .field("corpus", &NPCController::corpus)
      .field("legs", &NPCController::legs)
      .field("body", &NPCController::body)
      .field("_capsuleCollider", &NPCController::_capsuleCollider)
      .field("groundCheckDistance", &NPCController::groundCheckDistance)
      .field("carTouchTimeLimit", &NPCController::carTouchTimeLimit)
      .field("carTouchJumpThreshold", &NPCController::carTouchJumpThreshold)
      .field("jumpHeight", &NPCController::jumpHeight)
      .field("jumpTime", &NPCController::jumpTime)
      .field("health", &NPCController::health)
      .field("maxHealth", &NPCController::maxHealth)
      .field("currentWeapon", &NPCController::currentWeapon)
      .field("gunGroup", &NPCController::gunGroup)
      .field("spriteRendererWeapon", &NPCController::spriteRendererWeapon)
      .field("WeaponDataSO", &NPCController::WeaponDataSO)
      .field("pointShot", &NPCController::pointShot)
      .field("layerDamage", &NPCController::layerDamage)
      .field("layerMaskCanSeeTarget", &NPCController::layerMaskCanSeeTarget)
      .field("shootSoundAS", &NPCController::shootSoundAS)
      .field("bulletTrail", &NPCController::bulletTrail)
      .field("bulletTrailTime", &NPCController::bulletTrailTime)
      .field("bloodPref", &NPCController::bloodPref)
      .field("sprayPref", &NPCController::sprayPref)
      .field("forceExplosion", &NPCController::forceExplosion)
      .field("chanceToBeBandit", &NPCController::chanceToBeBandit)
      .field("banditHeadSprites", &NPCController::banditHeadSprites)
      .field("greengroundImage", &NPCController::greengroundImage)
      .field("whitegroundImage", &NPCController::whitegroundImage)
      .field("canvasGroup", &NPCController::canvasGroup)
      .field("delayBeforeSmoothDecrease", &NPCController::delayBeforeSmoothDecrease)
      .field("smoothSpeed", &NPCController::smoothSpeed)
      .field("messageDisplay", &NPCController::messageDisplay)
      .field("phrase", &NPCController::phrase)
      .field("stopDistance", &NPCController::stopDistance)
      .field("resumeDistance", &NPCController::resumeDistance)
      .field("layerMaskRaycastDoor", &NPCController::layerMaskRaycastDoor);
}

// An identifier that does not parse and an unset WeaponDataSO both give null, so callers have one
// pointer to test.
data::WeaponSO* NPCController::WeaponOf(const std::string& identifier) const {
  // Category and weapon pick the weapon; its skin is drawn afresh.
  auto id = data::WeaponId::TryParse(identifier);
  return id && WeaponDataSO ? WeaponDataSO->GetWeapon(id->category, id->weapon) : nullptr;
}

bool NPCController::isOwner() const { return view_ && view_->isMine(); }

void NPCController::Awake() {
  view_ = GetComponent<net::NetView>();
  // Without a view nothing is registered, and Start and Update return at once too.
  if (!view_) {
    engine::LogError("NPCController '{0}' has no NetView", name());
    return;
  }
  view_->observe(this);
  RegisterRpcs();
  RegisterRidingRpcs();
  // A weapon list the volley cannot use is a content fault: say so once, at load.
  if (currentWeapon.size() < 2) {
    engine::LogWarning("NPCController '{0}': currentWeapon has no weapon to pick (index 1 on)", name());
  } else if (WeaponDataSO) {
    for (size_t i = 1; i < currentWeapon.size(); ++i) {
      const std::string n = currentWeapon[i] ? currentWeapon[i]->name : std::string();
      data::WeaponSO* w = WeaponOf(n);
      if (!w)
        engine::LogWarning("NPCController '{0}': currentWeapon[{1}] '{2}' names no weapon", name(), i,
                           data::WeaponId::Excerpt(n));
      else if (w->skins.empty())
        engine::LogWarning("NPCController '{0}': weapon '{1}' has no skins", name(), n);
    }
  }
}

void NPCController::RegisterRpcs() {
  using R = net::SenderRule;
  auto* v = view_;
  v->registerRpc("RPC_TakeDamage", this, &NPCController::RPC_TakeDamage);
  // Effects, gang membership and speech are the owner's word about its own pedestrian.
  v->registerRpc("RPC_BloodEffect", this, &NPCController::RPC_BloodEffect, R::ViewOwner);
  v->registerRpc("SpawnTrail", this, &NPCController::SpawnTrail, R::ViewOwner);
  v->registerRpc("RandomWeapon", this, &NPCController::RandomWeapon, R::ViewOwner);
  v->registerRpc("SetIsBandit", this, &NPCController::SetIsBandit, R::ViewOwner);
  v->registerRpc("DisplayMessage", this, &NPCController::DisplayMessage, R::ViewOwner);
  v->registerRpc("InstSpray", this, &NPCController::InstSpray, R::ViewOwner);
}

void NPCController::Start() {
  if (!view_) return;
  if (!agent) agent = GetComponent<nav::NavMeshAgent>();
  if (!rb) rb = GetComponent<physics::Rigidbody>();
  if (corpus) animCorpus = corpus->GetComponent<engine::Animator>();
  if (legs) animLegs = legs->GetComponent<engine::Animator>();
  if (body) animBody = body->GetComponent<engine::Animator>();
  // The host's graph comes first; the scene search covers both a missing host and a host that
  // returns no graph.
  if (auto* host = scene().FindObjectOfType<MatchHost>()) waypointManager = host->PedestrianGraph();
  if (!waypointManager) waypointManager = scene().FindObjectOfType<world::WaypointManager>();
  npcManager = scene().FindObjectOfType<world::NPCManager>();
  UpdatePlayerList();
  movingToNext = client().rng().Value() > 0.5f;
  // The pedestrian turns its sprites itself.
  if (agent) agent->updateRotation = false;
  // Begin relies on the agent, the graph and the direction set above. It starts the first life
  // here; later lives start from OnEnable, once hasStarted is true.
  if (isOwner()) Begin();

  // Every phone picks its own colours for its copy; they are not sent.
  if (corpus) {
    if (auto* sr = corpus->GetComponent<engine::SpriteRenderer>()) {
      // Cloned so that the colours do not leak into a material shared with other pedestrians. The
      // legs and body get the same clone, which keeps the parts matching.
      auto m = sr->material ? sr->material->Clone() : std::make_shared<engine::Material>();
      auto& rng = client().rng();
      for (int i = 1; i <= 4; ++i) {
        float h = rng.Value(), s = rng.Value(), v = rng.Value();
        m->SetColor("_ColorB" + std::to_string(i), engine::HSVToRGB(h, s, v));
      }
      sr->material = m;
      for (auto* part : {legs.get(), body.get()})
        if (part)
          if (auto* r = part->GetComponent<engine::SpriteRenderer>()) r->material = m;
    }
  }
  if (npcManager && npcManager->spawner) spawner = npcManager->spawner->GetComponent<world::NPCSpawner>();
  UpdateHealthBar();
  hasStarted = true;
}

void NPCController::Begin() {
  MoveToNextWaypoint(false);
  ChangeState(State::Wandering);
  // A routine left from an earlier call would otherwise speak alongside the new one.
  StopRoutine(speech_);
  speech_ = StartRoutine(Speech());
}

void NPCController::OnEnable() {
  net::CallbacksComponent::OnEnable();
  // The first enable can come before Start has found the agent and managers, so it stops here and
  // leaves that life to Start.
  if (!hasStarted) return;
  // Undoes what a death leaves behind, such as the capsule that GettingUpStep switched off. Health
  // is restored before UpdateHealthBar draws it.
  if (_capsuleCollider) _capsuleCollider->SetEnabled(true);
  _isDead = false;
  deathCounted_ = false;
  health = maxHealth;
  UpdatePlayerList();
  movingToNext = client().rng().Value() > 0.5f;
  if (isOwner()) Begin();
  UpdateHealthBar();
}

void NPCController::OnDisable() {
  net::CallbacksComponent::OnDisable();
  pickedWeapon = 0;
  if (!npcManager) npcManager = scene().FindObjectOfType<world::NPCManager>(true);
  if (npcManager) npcManager->NPCControllersList.Remove(this);
  StopAllRoutines();
  // What the stopped routines would have undone: a pedestrian taken again from the pool
  // shows no old line, may speak again and may shoot again.
  ClearMessage();
  canShoot = true;
  isFading = false;
  if (_isShoot) {
    _isShoot = false;  // else its agent stays stopped for the whole next life
    if (agent) agent->Resume();
    if (gunGroup) gunGroup->SetActive(false);
  }
}

void NPCController::Reactivated(world::NPCSpawner* s) {
  spawner = s;
  // The pool may put the pedestrian down somewhere else, so the next move has to search for the
  // closest waypoint again.
  currentWaypoint = nullptr;
}

void NPCController::UpdatePlayerList() {
  // A snapshot of the scene: a player who joins later is missing from it until the next call.
  cachedPlayers.clear();
  for (auto* pc : scene().FindObjectsOfType<PlayerController>()) cachedPlayers.emplace_back(pc);
}

// A null threat ends the chase but leaves target as it was.
void NPCController::SetThreat(engine::GameObject* threat) {
  if (threat) {
    target = threat;
    ChangeState(State::Chasing);
  } else {
    ChangeState(State::Wandering);
  }
}
void NPCController::EnableNpcStateFollow() { ChangeState(State::Follow); }
// Changes no state itself. It credits half a second to the timer that FleeingStep compares with
// updateInterval, as ChangeState also does, so a new escape point need not wait a full interval.
void NPCController::ActivateFleeingState() { timeSinceLastUpdate = 0.5f; }

// Guards the path calls below: an agent that is off, or standing off the mesh, has no path to set
// or measure.
bool NPCController::AgentReady() const {
  return agent && agent->isActiveAndEnabled() && agent->isOnNavMesh();
}

void NPCController::SetAnim(engine::Animator* a, int value) {
  if (a && a->GetInteger("anim") != value) a->SetInteger("anim", value);
}
int NPCController::AnimOf(engine::Animator* a) const { return a ? a->GetInteger("anim") : 0; }

void NPCController::SetAnimatorsEnabled(bool on) {
  // Only the owner's copy sets the pose values; a mirror's clips would never change.
  if (animatorsOn_ == on) return;
  // Update asks on every frame; remembering the last request reduces that to one comparison until
  // ownership changes.
  animatorsOn_ = on;
  for (auto* a : {animBody.get(), animLegs.get(), animCorpus.get()})
    if (a && a->enabled() != on) a->SetEnabled(on);
}

// ---- per frame -------------------------------------------------------------------------------

void NPCController::Update() {
  if (!view_) return;
  // Tested each frame, so a copy that gains or loses ownership switches its agent and animators on
  // its next update.
  if (!isOwner()) {
    if (agent && agent->enabled()) agent->SetEnabled(false);
    SetAnimatorsEnabled(false);
    return;
  }
  SetAnimatorsEnabled(true);
  // A pedestrian that follows someone is exempt. A true result means it has been despawned, so the
  // rest of the frame must not run on it.
  if (!followTarget && DespawnOutsideYellowBox()) return;
  FallCheck();
  ThrowCheck();
  // A gap in the mesh is crossed by jumping. The current state is passed along for JumpRoutine to
  // restore, and the switch below then sees Jump, which has no step.
  if (agent && agent->isActiveAndEnabled() && agent->isOnOffMeshLink() && currentState != State::Falling)
    Jump(currentState);
  switch (currentState) {
    case State::Wandering: WanderingStep(); break;
    case State::Fleeing: FleeingStep(); break;
    case State::Chasing: ChasingStep(); break;
    case State::Falling: FallCheck(); break;
    case State::GettingUp: GettingUpStep(); break;
    case State::FallForward: ThrowCheck(); break;
    case State::Follow: FollowStep(); break;
    case State::FollowToDoor: FollowToDoorStep(); break;
    case State::InCar:
      // Its car went from under it (wreck, removal, its owner leaving): thrown out where it is.
      if (_inCar && !transform().parent() && !ride_.running()) FallOut(ExitPosition::Center, nullptr);
      break;
    default: break;  // jumping, following and riding have no step of their own here
  }
  // Runs after the steps, so the fall and throw checks above work with the previous frame's ground
  // reading.
  GroundCheck();
  // Bumps add up only while they come close together: each one resets the timer to
  // carTouchTimeLimit, and when it runs out the count starts over.
  if (carTouchTimer > 0) {
    carTouchTimer -= scene().deltaTime();
    if (carTouchTimer <= 0) carTouchCount = 0;
  }
}

void NPCController::ChangeState(State newState) {
  // Forgetting the waypoint makes the next WanderingStep join the graph at the point nearest to
  // wherever the last state left the pedestrian.
  currentWaypoint = nullptr;
  // Has to come before currentState is overwritten, as it tests the state being left: a gun in
  // view is put away unless that state was Chasing.
  if (gunGroup && gunGroup->activeSelf() && currentState != State::Chasing) gunGroup->SetActive(false);
  currentState = newState;
  timeSinceLastUpdate = 0.5f;
  auto& rng = client().rng();
  // A mirror keeps its agent off: only the owner's copy walks.
  bool walker = isOwner() && agent;
  switch (newState) {
    case State::Wandering:
      if (agent) agent->speed = rng.Range(0.35f, 0.45f);
      ActiveBodyPart(false);
      if (walker) agent->SetEnabled(true);
      break;
    case State::Fleeing:
    case State::Chasing:
    case State::Follow:
      if (agent) agent->speed = rng.Range(1.0f, 1.2f);
      if (walker) agent->SetEnabled(true);
      break;
    default: break;
  }
}

void NPCController::SetState() {
  if (!isOwner()) return;
  // Tried in order of preference: a door needs its point, following needs someone to follow, and a
  // chase needs a bandit with a target outside district 0. FollowToDoor without a door point falls
  // back to Follow. An unknown district counts as -1, so it does not block the chase.
  if (nextState == State::FollowToDoor && doorTransformPoint) {
    ChangeState(State::FollowToDoor);
  } else if ((nextState == State::Follow || nextState == State::FollowToDoor) && followTarget) {
    ChangeState(State::Follow);
  } else if (isBandit && target && currentDistrict.value_or(-1) != 0) {
    ChangeState(State::Chasing);
  } else {
    engine::LogMessage("set state Fleeing");
    ChangeState(State::Fleeing);
  }
}

void NPCController::MoveToNextWaypoint(bool _isCarTouch) {
  if (!isOwner()) return;
  if (agent && !agent->enabled()) agent->SetEnabled(true);
  // With no waypoint the call finds the closest one, lets a non-bandit roll for gang membership,
  // then calls itself to pick a neighbour. Returning when none is found is what keeps this from
  // recursing without end.
  if (!currentWaypoint) {
    if (!waypointManager) return;
    auto [wp, district] = waypointManager->FindClosestWaypoint(transform().position());
    currentWaypoint = wp;
    if (!wp) return;
    if (!isBandit) GangRoll(district);
    else if (gunGroup && gunGroup->activeSelf()) gunGroup->SetActive(false);
    MoveToNextWaypoint(false);
    return;
  }
  world::Waypoint* wp = currentWaypoint.get();
  auto& rng = client().rng();
  // A dead end forces the direction; elsewhere there is a one in five chance of turning round.
  // After a car touch the caller has already flipped the direction, and choosing again here could
  // undo that.
  if (!_isCarTouch) {
    if (wp->nextWaypoints.empty()) movingToNext = false;
    else if (wp->previousWaypoints.empty()) movingToNext = true;
    else if (rng.Value() < 0.2f) movingToNext = !movingToNext;
  }
  const auto& links = movingToNext ? wp->nextWaypoints : wp->previousWaypoints;
  if (links.empty()) return;
  world::Waypoint* picked = links[size_t(rng.Range(0, int(links.size())))].get();
  if (!picked) return;
  if (AgentReady()) {
    // Up to 0.2 of scatter on each axis keeps pedestrians bound for the same waypoint from all
    // aiming at one exact point.
    float dx = rng.Range(-0.2f, 0.2f);
    float dz = rng.Range(-0.2f, 0.2f);
    agent->SetDestination(picked->position() + engine::Vec3(dx, 0, dz));
  }
  // currentWaypoint names the point being walked to, not the one just reached.
  currentWaypoint = picked;
}

void NPCController::WanderingStep() {
  if (agent && !agent->enabled()) agent->SetEnabled(true);
  if (!currentWaypoint) MoveToNextWaypoint(false);
  // Within 0.5 counts as arrived. pathPending is tested first because the remaining distance means
  // nothing while a path is still being worked out.
  if (AgentReady() && !agent->pathPending() && agent->remainingDistance() < 0.5f) MoveToNextWaypoint(false);
  RotationStep();
  WanderingHandOff();
}

void NPCController::FleeingStep() {
  timeSinceLastUpdate += scene().deltaTime();
  if (timeSinceLastUpdate >= updateInterval) {
    if (target && engine::Distance(target->transform().position(), transform().position()) < 5) {
      engine::Vec3 p = transform().position();
      engine::Vec3 away = p - target->transform().position();
      away.y = 0;
      // Standing exactly on the threat gives no direction to normalise; zero avoids NaN, and the
      // rays below then all fall on the pedestrian's own spot.
      engine::Vec3 dir = engine::Magnitude(away) < 0.00001f ? engine::Vec3(0.0f) : engine::Normalized(away);
      physics::QueryFilter build = SolidQuery(uint32_t(engine::Layers::GetMask({"Build"})));
      auto& world = physics::PhysicsWorld::Of(scene());
      bool found = false, sampled = false;
      engine::Vec3 last{0.0f};
      nav::NavMeshPath path;
      // Tries points 2 to 10 units straight away from the threat, nearest first, dropping a ray
      // from height 40 at each. From x = 3 with dir.x = 1 it tries x = 5 up to x = 13 and stops at
      // the first point with a complete path.
      for (int d = 2; d <= 10 && !found; ++d) {
        physics::RaycastHit hit;
        engine::Vec3 from(p.x + dir.x * float(d), 40.0f, p.z + dir.z * float(d));
        if (!world.Raycast(from, engine::Vec3(0, -1, 0), hit, physics::kInfinity, build)) continue;
        last = hit.point;
        sampled = true;
        found = agent && agent->CalculatePath(hit.point, path) && path.status == nav::NavMeshPathStatus::PathComplete;
      }
      // A point whose path is incomplete still becomes the destination until a later one succeeds.
      if (sampled && AgentReady()) agent->SetDestination(last);
      if (!found) {
        ChangeState(State::Chasing);  // cornered: it turns on its attacker
        return;
      }
    } else if (!target) {
      // With nobody to flee from, it goes back to wandering as soon as no path is pending.
      if (AgentReady() && !agent->pathPending()) ChangeState(State::Wandering);
    }
    timeSinceLastUpdate = 0;
  }
  // The flight ends when the escape point is nearly reached and the threat is more than 5 away. A
  // threat still closer than that gets a fresh escape point at the next interval instead.
  if (AgentReady() && !agent->pathPending() && target && agent->remainingDistance() < 1 &&
      engine::Distance(target->transform().position(), transform().position()) > 5)
    ChangeState(State::Wandering);
  RotationStep();
}

void NPCController::RotationStep() {
  if (!AgentReady() || agent->isStopped) return;
  engine::Vec3 v = agent->velocity();
  // The limit is a squared speed, so this is 0.2 units per second. Slower than that the velocity
  // gives no dependable heading, and the sprites keep the one they have.
  if (engine::SqrMagnitude(v) <= 0.04f) return;
  if (body) {
    engine::Quat look = Facing(HeadingOf(v.x, v.z));
    engine::Quat cur = body->transform().localRotation();
    if (AngleBetween(cur, look) > 0.1f) {
      // Turns by a fraction of the remaining angle: with speedRotation 5 and a 0.02 second frame,
      // a tenth of it.
      engine::Quat r = engine::Slerp(cur, look, scene().deltaTime() * speedRotation);
      body->transform().SetLocalRotation(r);
      // Legs and corpus copy the body's rotation so the parts stay aligned; one that already
      // matches is not written again.
      for (auto* part : {legs.get(), corpus.get()})
        if (part && std::fabs(glm::dot(part->transform().localRotation(), r)) <= 0.999999f)
          part->transform().SetLocalRotation(r);
    }
  }
  float s = std::sqrt(v.x * v.x + v.z * v.z);
  // Half a unit per second splits the two poses: wandering agents are given 0.35 to 0.45 and get
  // pose 1, fleeing or chasing ones 1.0 to 1.2 and get pose 2.
  int value = s < 0.5f ? 1 : 2;
  if (AnimOf(animLegs.get()) != value) {
    SetAnim(animLegs.get(), value);
    SetAnim(animCorpus.get(), value);
  }
  // Playback follows the ground speed, doubled for the slow pose: 0.4 plays at 0.8, while 1.1
  // plays at 1.1.
  float animSpeed = s < 0.5f ? 2 * s : s;
  if (animLegs && animLegs->speed != animSpeed) {
    animLegs->speed = animSpeed;
    if (animCorpus) animCorpus->speed = animSpeed;
  }
}

void NPCController::GettingUpStep() {
  if (!_isDead) {
    SetAnim(animBody.get(), 31);
  } else if (rb && !rb->isKinematic()) {
    // Reached by a dead pedestrian whose body is still dynamic. Making it kinematic turns the
    // condition false for the next frame, so the sinking starts once and not on every update.
    followTarget = nullptr;
    rb->SetIsKinematic(true);
    StopRoutine(sink_);
    sink_ = StartRoutine(SinkToGround(*this, distanceToGround));
    if (_capsuleCollider) _capsuleCollider->SetEnabled(false);
  }
  KnockDownHandOff();
}

void NPCController::FallCheck() {
  if (!_isFallExplosion || !rb || rb->speed() > 0.5f) return;
  // Counts down only while the body is nearly still; a push that takes it past 0.5 pauses the
  // timer. Getting up also needs ground contact, and clearing the flag makes it happen once per
  // fall.
  timerFall -= scene().deltaTime();
  if (timerFall < 0 && _isGrounded) {
    _isFallExplosion = false;
    _standUpAnim = true;
    SetAnim(animBody.get(), 30);
  }
}

void NPCController::ThrowCheck() {
  // Has no timer, unlike FallCheck: slow and on the ground is enough. A dead pedestrian is left
  // lying.
  if (!_isEjection || !rb || rb->speed() > 0.5f || !_isGrounded || _isDead) return;
  _isEjection = false;
  _standUpAnim = true;
  SetAnim(animBody.get(), 40);
}

void NPCController::GroundCheck() {
  physics::RaycastHit hit;
  RayToGround(*this, hit, distanceToGround);
  _isGrounded = distanceToGround <= groundCheckDistance;
  // Gravity pulls only while the ground is out of reach, so a standing body is not pressed into
  // it.
  if (rb) rb->SetUseGravity(!_isGrounded);
  if (_isFallExplosion) {
    // Drag and friction bring a knocked-back body to rest. Once the fall flag clears, the capsule
    // goes back to zero friction.
    if (rb) rb->SetDrag(2);
    if (_capsuleCollider) _capsuleCollider->SetFriction(0.2f);
  } else if (_capsuleCollider) {
    _capsuleCollider->SetFriction(0);
  }
  if (Walking(currentState)) {
    // A walker in the air shows the single body sprite in pose 1; on the ground it returns to
    // separate corpus and legs.
    ActiveBodyPart(!_isGrounded);
    if (!_isGrounded) SetAnim(animBody.get(), 1);
  }
}

// The body sprite and the corpus and legs pair stand in for each other, so showing one hides the
// other. Parts already in the wanted state are skipped.
void NPCController::ActiveBodyPart(bool bodyActive) {
  if (body && body->activeSelf() != bodyActive) body->SetActive(bodyActive);
  for (auto* part : {corpus.get(), legs.get()})
    if (part && part->activeSelf() == bodyActive) part->SetActive(!bodyActive);
}

void NPCController::ResetAnim() {
  if (!agent) engine::LogMessage("Новый объект");
  else if (isOwner()) agent->SetEnabled(true);
  if (corpus) corpus->SetActive(true);
  if (legs) legs->SetActive(true);
  // A fall that calls this has to set its own flag afterwards, as FallBack does, or the flag would
  // be lost here.
  _isFallExplosion = false;
  _standUpAnim = false;
  if (rb) rb->SetIsKinematic(true);
  if (_capsuleCollider) _capsuleCollider->SetIsTrigger(false);
}

// ---- jumps, falls and throws --------------------------------------------------------------------

void NPCController::Jump(State npcStateBefore) {
  if (!isOwner()) return;
  ChangeState(State::Jump);
  // Hands the position from the agent to physics; an agent left on would go on steering the body
  // during the jump.
  if (agent) agent->SetEnabled(false);
  if (rb) rb->SetIsKinematic(false);
  StopRoutine(jumpRoutine_);
  jumpRoutine_ = StartRoutine(JumpRoutine(npcStateBefore));
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 1);
}

engine::Routine NPCController::JumpRoutine(State before) {
  // A jumpTime of zero or less would divide by zero below, so one second is used.
  float time = jumpTime > 0 ? jumpTime : 1.0f;
  // The upward speed falls evenly from u to 0, so the rise is about u * time / 2, or 0.7 *
  // jumpHeight. Height 1 over one second gives u = 1.4 and a rise of about 0.7.
  float u = 2 * 0.7f * jumpHeight / time;
  float elapsed = 0;
  while (elapsed <= time) {
    elapsed += scene().deltaTime();
    float t = engine::Clamp01(elapsed / time);
    // The sprites lie flat, so the body's up axis is its heading along the ground; the jump moves
    // 0.7 units per second that way.
    engine::Vec3 facing = body ? body->transform().up() : engine::Vec3(0, 0, 1);
    if (rb && !rb->isKinematic()) rb->SetVelocity(facing * 0.7f + engine::Vec3(0, u * (1 - t), 0));
    co_await engine::NextFrame();
  }
  // Coming down is left to gravity. GroundCheck goes on running during Jump and sets the flag this
  // waits for.
  co_await engine::Until([this] { return _isGrounded; });
  ChangeState(before);
  ResetAnim();
  if (agent) agent->SetEnabled(true);
  if (rb) rb->SetIsKinematic(true);
}

void NPCController::FallBack(engine::Vec3 source, float force) {
  if (!isOwner()) return;
  // A knock-back ends a jump: its routine would go on steering the body and stand it up again.
  StopRoutine(jumpRoutine_);
  ChangeState(State::Falling);
  // ResetAnim turns the agent on and makes the body kinematic, so it has to come before the lines
  // that reverse both for the fall.
  ResetAnim();
  if (agent) agent->SetEnabled(false);
  if (rb) {
    rb->SetIsKinematic(false);
    rb->SetVelocity(engine::Vec3(0.0f));
  }
  timerFall = 0.2f;
  engine::Vec3 p = transform().position();
  // Points from the blast to the pedestrian. A source at its own position gives no direction, so
  // the push is skipped; otherwise a force of 50 becomes an impulse of 5.
  engine::Vec3 d = p - source;
  if (rb && engine::Magnitude(d) >= 0.00001f)
    rb->AddForce(engine::Normalized(d) * (force / 10.0f), physics::ForceMode::Impulse);
  // Turned to face the source, so the push away from it throws the pedestrian onto its back.
  engine::Quat face = Facing(HeadingOf(source.x - p.x, source.z - p.z));
  for (auto* part : {body.get(), legs.get(), corpus.get()})
    if (part) part->transform().SetLocalRotation(face);
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 3);
  // Drops the old ground reading, so FallCheck cannot end the fall before a new ray has found the
  // ground.
  _isGrounded = false;
  _isFallExplosion = true;
}

void NPCController::FallForward(float force) {
  if (!isOwner()) return;
  StopRoutine(jumpRoutine_);
  ResetAnim();
  ChangeState(State::FallForward);
  if (agent) agent->SetEnabled(false);
  if (rb) {
    rb->SetIsKinematic(false);
    rb->SetVelocity(engine::Vec3(0.0f));
  }
  _isGrounded = false;
  // This flag leaves the landing to ThrowCheck, where a knock-back leaves it to FallCheck.
  _isEjection = true;
  if (rb && body) rb->AddForce(body->transform().up() * force, physics::ForceMode::Impulse);
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 4);
}

void NPCController::FallForwardTest(engine::Quat rotation, engine::GameObject* thrower) {
  target = thrower;
  StartRoutine(ThrowNextFrame(rotation));
}

engine::Routine NPCController::ThrowNextFrame(engine::Quat rotation) {
  co_await engine::NextFrame();
  // Set before FallForward, which pushes along the body's up axis: the rotation decides which way
  // the pedestrian flies.
  if (body) body->transform().SetLocalRotation(rotation);
  FallForward(4);
}

void NPCController::OnCollisionEnter(const physics::Collision& c) {
  // A body that is dead or already knocked down must not have its fall replaced by a jump.
  if (!isOwner() || _isDead || _isFallExplosion || _isEjection) return;
  static const int kCar = engine::Layers::NameToLayer("Car");
  if (c.layer() != kCar) return;
  if (currentState == State::Wandering) {
    // Turns back the way it came; passing true keeps MoveToNextWaypoint from choosing the
    // direction again.
    movingToNext = !movingToNext;
    MoveToNextWaypoint(true);
    ++carTouchCount;
    carTouchTimer = carTouchTimeLimit;
    // With a threshold of 3, the third touch makes it jump, provided each came within
    // carTouchTimeLimit of the one before.
    if (carTouchCount >= carTouchJumpThreshold && currentState != State::Falling) {
      Jump(State::Wandering);
      engine::LogMessage("JUMP!");
      carTouchCount = 0;
    }
  }
  // A jump started by the branch above leaves the state at Jump, which matches nothing here, so
  // one touch cannot start two.
  if (currentState == State::Fleeing || currentState == State::Chasing || currentState == State::Follow ||
      currentState == State::FollowToDoor)
    Jump(currentState);
}

// ---- the state stream ------------------------------------------------------------------------------

void NPCController::OnStreamWrite(net::StreamWriter& out, const net::MessageInfo&) {
  // An unset part is sent as hidden, so the number of values stays the same for every pedestrian.
  auto shown = [](const engine::PartRef<engine::GameObject>& go) { return go && go->activeSelf(); };
  // Seven flags in a fixed order: capsule, body, corpus, two heads, legs, gun. OnStreamRead relies
  // on that order and count, so both have to change together.
  out.Write(_capsuleCollider && _capsuleCollider->enabled());
  out.Write(shown(body));
  out.Write(shown(corpus));
  out.Write(head.size() > 0 && shown(head[0]));
  out.Write(head.size() > 1 && shown(head[1]));
  out.Write(shown(legs));
  out.Write(shown(gunGroup));
}

void NPCController::OnStreamRead(net::StreamReader& in, const net::MessageInfo&) {
  bool flags[7];
  for (bool& f : flags)
    if (!in.Read(f)) return;  // a short frame leaves everything as it was
  if (_capsuleCollider) _capsuleCollider->SetEnabled(flags[0]);
  // Flag 0 belongs to the capsule, so part i uses flag i + 1: the legs are part 4 and take flag 5.
  // A missing head stays null and its flag is ignored, which keeps the later ones in step.
  engine::GameObject* parts[6] = {body.get(), corpus.get(), head.size() > 0 ? head[0].get() : nullptr,
                                  head.size() > 1 ? head[1].get() : nullptr, legs.get(), gunGroup.get()};
  for (int i = 0; i < 6; ++i)
    if (parts[i] && parts[i]->activeSelf() != flags[i + 1]) parts[i]->SetActive(flags[i + 1]);
}

}  // namespace gameplay
