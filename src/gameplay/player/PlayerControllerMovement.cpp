// Movement and poses of the owner's copy: walking, turning, jumping, ledges,
// knock-back, being thrown and standing up again.
#include <cmath>

#include "data/WeaponId.h"
#include "gameplay/CharacterEffects.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

namespace {
// The horizontal part goes first, so 0 degrees points along +v and 90 along +h: (0, 1) gives 0,
// (1, 0) gives 90 and (-1, 0) gives -90. No input also gives 0, which is why the stick callers
// test for zero first.
float HeadingDeg(float h, float v) { return std::atan2(h, v) * engine::kRad2Deg; }
}  // namespace

void PlayerController::RotatePart(engine::GameObject* part, float angleDeg) {
  // Sprites lie flat with their top along the heading: a turn about the vertical.
  if (part) part->transform().SetRotation(engine::Euler(90.0f, angleDeg, 0.0f));
}

void PlayerController::SetAnim(engine::Animator* a, int value) {
  if (a) a->SetInteger("anim", value);
}

int PlayerController::AnimOf(engine::Animator* a) const { return a ? a->GetInteger("anim") : 0; }

// A name that does not parse counts as 0, which picks poses 5 and 50 in RotateCorpus.
int PlayerController::MeleeIndex() const {
  auto id = data::WeaponId::TryParse(SelectedWeaponName());
  return id ? id->weapon : 0;
}

void PlayerController::ReadInput() {
  auto& in = client().input();
  hLegs = in.GetAxis("Horizontal");
  vLegs = in.GetAxis("Vertical");
  // Two full axes become 0.75 each, a length of about 1.06 instead of 1.41, so diagonals are
  // hardly faster than straight lines.
  if (hLegs != 0 && vLegs != 0) {
    hLegs *= 0.75f;
    vLegs *= 0.75f;
  }
  if (joystickCorpus) {
    hCorpus = joystickCorpus->Horizontal();
    vCorpus = joystickCorpus->Vertical();
  }
  // The legs joystick counts only while both axes are idle, and its values are not scaled.
  if (hLegs == 0 && vLegs == 0 && joystickLegs) {
    hLegs = joystickLegs->Horizontal();
    vLegs = joystickLegs->Vertical();
  }
}

void PlayerController::CheckGround() {
  if (_inCar) return;
  physics::RaycastHit hit;
  if (RayToGround(*this, hit, distanceToGround)) rayCastHitGround = hit;
  _isGrounded = distanceToGround <= groundCheckDistance;
  if (rb) rb->SetUseGravity(!_isGrounded);
  // Drag and friction slow a thrown body until its speed falls to 0.5, which FallExplosion and
  // Ejection wait for.
  if (_isEjection || _isFallExplosion) {
    if (rb) rb->SetDrag(2);
    if (_capsuleCollider) _capsuleCollider->SetFriction(0.2f);
  } else if (_capsuleCollider) {
    _capsuleCollider->SetFriction(0);
  }
}

void PlayerController::Move() {
  if (_inCar || _isGrabbing || _isFallExplosion || _standUpAnim || _isEjection) return;
  // ResetAnim leaves other players' copies kinematic, so they are not driven from here.
  if (!rb || rb->isKinematic()) return;
  engine::Vec3 v = rb->velocity();
  // With speed 65 a full stick gives 5 units per second. The vertical speed is kept, so falls and
  // jumps carry on.
  rb->SetVelocity({hLegs * speed / 13.0f, v.y, vLegs * speed / 13.0f});
  ActiveBodyPart(!_isGrounded);
  if (!_isGrounded) {
    RotateBody();
  } else {
    // The legs go first: RotateCorpus copies their rotation when there is no aim, and overrides
    // the upper body's pose when there is.
    RotateLegs();
    RotateCorpus();
  }
}

void PlayerController::ActiveBodyPart(bool b) {
  if (body) body->SetActive(b);
  if (corpus) corpus->SetActive(!b);
  if (legs) legs->SetActive(!b);
}

void PlayerController::RotateLegs() {
  bool aiming = hCorpus != 0 || vCorpus != 0;
  float legSpeed = 1;
  if (hLegs != 0 || vLegs != 0) {
    RotatePart(legs.get(), HeadingDeg(hLegs, vLegs));
    float m = std::max(std::fabs(hLegs), std::fabs(vLegs));
    // A push of 0.3 plays pose 1 at speed 0.6; a push of 0.8 plays pose 2 at speed 0.8.
    int value = m < 0.5f ? 1 : 2;
    legSpeed = m < 0.5f ? 2 * m : m;
    SetAnim(animLegs.get(), value);
    SetAnim(animCorpus.get(), aiming ? 0 : value);
  } else {
    SetAnim(animLegs.get(), 0);
    SetAnim(animCorpus.get(), 0);
  }
  if (animLegs) animLegs->speed = legSpeed;
  if (animCorpus) animCorpus->speed = legSpeed;
}

void PlayerController::RotateCorpus() {
  // Without aim the upper body follows the legs, the guns are hidden and shooting stops.
  if (hCorpus == 0 && vCorpus == 0) {
    if (legs) {
      engine::Quat r = legs->transform().rotation();
      if (corpus) corpus->transform().SetRotation(r);
      if (body) body->transform().SetRotation(r);
    }
    if (gunsParent) gunsParent->SetActive(false);
    StopWeaponShootCoroutine();
    return;
  }
  RotatePart(corpus.get(), HeadingDeg(hCorpus, vCorpus));
  int melee = MeleeIndex();
  switch (selectedWeapon) {
    case 0: SetAnim(animCorpus.get(), melee == 0 ? 5 : 6); break;
    case 1:
    case 3: SetAnim(animCorpus.get(), 3); break;
    default: SetAnim(animCorpus.get(), 4); break;
  }
  if (gunsParent) gunsParent->SetActive(true);
  // Each axis is tested alone, so (0.6, 0.6) still only aims although its length is about 0.85.
  // Either axis at 0.7 or more attacks.
  if (std::fabs(hCorpus) < 0.7f && std::fabs(vCorpus) < 0.7f) {
    CheckAimAtPlayer();
    return;
  }
  if (selectedWeapon != 0) {
    StartShootCoroutine();
    return;
  }
  // A melee blow lands when the swing fires its Shoot event.
  if (animCorpus) animCorpus->speed = melee == 2 ? 1.5f : 1.0f;
  SetAnim(animCorpus.get(), melee == 0 ? 50 : 60);
}

// The hidden legs and corpus turn as well, so they already face the right way when landing shows
// them again.
void PlayerController::RotateBody() {
  if (hLegs != 0 || vLegs != 0) {
    float a = HeadingDeg(hLegs, vLegs);
    RotatePart(body.get(), a);
    RotatePart(legs.get(), a);
    RotatePart(corpus.get(), a);
  }
  SetAnim(animBody.get(), 1);
}

void PlayerController::RotateLookAt(engine::Vec3 at) {
  engine::Vec3 p = transform().position();
  float a = HeadingDeg(at.x - p.x, at.z - p.z);
  RotatePart(body.get(), a);
  RotatePart(legs.get(), a);
  RotatePart(corpus.get(), a);
}

void PlayerController::Jump() {
  if (_inCar || _isFallExplosion || _standUpAnim || _isEjection || !_isGrounded) return;
  // The routine ends only on the ground, so this refuses a second jump in the air.
  if (jumpRoutine_.running()) return;
  jumpRoutine_ = StartRoutine(JumpRoutine());
  ActiveBodyPart(true);
}

engine::Routine PlayerController::JumpRoutine() {
  // The upward speed falls evenly to zero over jumpTime, so the rise is about 0.7 of jumpHeight.
  // Height 2 and time 0.5 start at 5.6 and climb roughly 1.4.
  float v0 = jumpHeight * 0.7f * 2.0f / (jumpTime > 0 ? jumpTime : 1.0f);
  engine::Vec3 start = rb ? rb->velocity() : engine::Vec3(0.0f);
  float elapsed = 0;
  while (elapsed <= jumpTime) {
    elapsed += scene().deltaTime();
    if (rb && !rb->isKinematic())
      rb->SetVelocity({start.x, v0 * (1.0f - engine::Clamp01(elapsed / jumpTime)), start.z});
    co_await engine::NextFrame();
  }
  co_await engine::Until([this] { return _isGrounded; });
}

void PlayerController::Grab() {
  if (_inCar || _isFallExplosion || _standUpAnim || _isEjection) return;
  // Read back from the animator, so the flag drops by itself once the body has left pose 2.
  _isGrabbing = AnimOf(animBody.get()) == 2;
  if (_isGrounded || _isGrabbing || !body || rayTransform.size() < 2 || !rayTransform[0] || !rayTransform[1]) return;
  engine::Transform& bt = body->transform();
  engine::Vec3 dir = bt.up() * 0.5f - bt.forward() * 0.25f;
  auto& world = physics::PhysicsWorld::Of(scene());
  physics::QueryFilter any;
  any.layerMask = physics::kAllLayers;
  any.triggers = physics::QueryTriggers::Ignore;
  any.ignore = &gameObject();
  float len = engine::Magnitude(dir);
  if (len <= 0) return;
  // A ledge needs two answers: the first ray must meet nothing, and the second must touch the grab
  // layer within 0.15.
  if (world.Raycast(rayTransform[0]->position(), dir, 0.5f, any)) return;
  physics::QueryFilter ledge = any;
  ledge.layerMask = grabLayer.value;
  if (!world.Raycast(rayTransform[1]->position(), dir, 0.15f, ledge)) return;
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 2);
  _isGrabbing = true;
  if (finishGrab) {
    engine::Vec3 p = transform().position();
    // Only the height changes here; FinishGrab later moves x and z, so the climb goes up first and
    // then across.
    transform().SetPosition({p.x, finishGrab->position().y, p.z});
  }
  if (rb) rb->SetIsKinematic(true);
}

void PlayerController::FinishGrab() {
  if (finishGrab) {
    engine::Vec3 p = transform().position();
    engine::Vec3 f = finishGrab->position();
    transform().SetPosition({f.x, p.y, f.z});
  }
  // The climb is over: leave the grab pose, or walking would stay blocked for good.
  SetAnim(animBody.get(), 0);
  _isGrabbing = false;
  ActiveBodyPart(false);
  // Other copies stay kinematic; only the owner's body returns to physics.
  if (isOwner() && rb) rb->SetIsKinematic(false);
}

void PlayerController::FallBack(engine::Vec3 other, float force) {
  if (rb && !rb->isKinematic()) rb->SetVelocity(engine::Vec3(0.0f));
  // Must come before the push and the flags below: it makes the owner's body dynamic again and
  // clears _isFallExplosion.
  ResetAnim();
  timerFall = 0.2f;
  engine::Vec3 d = transform().position() - other;
  // Pushes away from the hit with a tenth of the force, so the cap of 300 gives an impulse of 30.
  // A hit at the player's own position has no direction and gives no push, but the fall still
  // plays.
  if (engine::Magnitude(d) >= 0.00001f && rb) rb->AddForce(engine::Normalized(d) * (force / 10.0f), physics::ForceMode::Impulse);
  RotateLookAt(other);
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 3);
  _isGrounded = false;
  _isFallExplosion = true;
}

void PlayerController::FallForward(float forceEjection) {
  if (rb && !rb->isKinematic()) rb->SetVelocity(engine::Vec3(0.0f));
  ResetAnim();
  // The sprite lies flat, so its up axis is the heading. The force is used whole here, not divided
  // by ten.
  if (rb && body) rb->AddForce(body->transform().up() * forceEjection, physics::ForceMode::Impulse);
  ActiveBodyPart(true);
  SetAnim(animBody.get(), 4);
  _isGrounded = false;
  _isEjection = true;
}

void PlayerController::FallExplosion() {
  if (!_isFallExplosion || !rb || rb->speed() > 0.5f) return;
  // The 0.2 seconds count only steps in which the body is slow, not the time since the hit.
  timerFall -= scene().fixedDeltaTime();
  if (timerFall < 0 && _isGrounded) {
    _isFallExplosion = false;
    _standUpAnim = true;
    SetAnim(animBody.get(), 30);
  }
}

void PlayerController::Ejection() {
  if (!_isEjection || !rb || rb->speed() > 0.5f || !_isGrounded) return;
  // A dead body keeps _isEjection set and never stands up here, so this branch can be reached
  // again; _isdieAndRespawn stops further calls once the routine has begun.
  if (_isDead) {
    if (!_isdieAndRespawn) view_->rpc(&PlayerController::RPC_DieAndRespawnCoroutine, net::Target::All, std::string());
    return;
  }
  _isEjection = false;
  _standUpAnim = true;
  SetAnim(animBody.get(), 40);
}

// A living player goes on to pose 31; a dead one starts the death routine unless it is already
// running.
void PlayerController::StandUpFace() {
  if (!isOwner()) return;
  if (!_isDead) {
    SetAnim(animBody.get(), 31);
  } else if (!_isdieAndRespawn) {
    view_->rpc(&PlayerController::RPC_DieAndRespawnCoroutine, net::Target::All, std::string());
  }
}

void PlayerController::ResetAnim() {
  ActiveBodyPart(false);
  _isEjection = _isFallExplosion = _standUpAnim = false;
  if (rb) rb->SetIsKinematic(false);
  if (_capsuleCollider) _capsuleCollider->SetIsTrigger(false);
  if (GetCarButton) GetCarButton->gameObject().SetActive(false);
  // Undoes the release above on other players' copies.
  if (!isOwner() && rb) rb->SetIsKinematic(true);
}

}  // namespace gameplay
