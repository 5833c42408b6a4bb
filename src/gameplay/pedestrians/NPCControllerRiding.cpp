// The pedestrian with other objects and other phones: following a player,
// walking to a car door, riding as a passenger and getting out, and the
// hand-over of a pedestrian to another player's phone.
#include <algorithm>
#include <cmath>

#include "gameplay/cars/CarController.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/net/Client.h"
#include "platform/net/NetTransformView.h"
#include "platform/net/NetView.h"
#include "platform/physics/Collider.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"
#include "world/WaypointManager.h"

namespace gameplay {

using State = NPCController::NPCState;

namespace {

// Boarding waits this long once and walking out waits it twice, so a change here stretches the
// exit by double the amount.
constexpr float kDoorSeconds = 1.0f;
constexpr float kPlayerListDelay = 3.0f;
// Arrival distance for FollowToDoorStep. Its speed ramp reaches its minimum at this same distance,
// (1 - 0.1) / 0.9 = 1, so change the two together.
constexpr float kAtDoor = 0.1f;

engine::Quat Facing(float headingDeg) { return engine::Euler(90.0f, headingDeg, 0.0f); }

// Accepts a null part and writes only on a real change, so callers can pass optional parts without
// checking.
void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go && go->activeSelf() != on) go->SetActive(on);
}

// A missing part counts as hidden, which lets the hand-over send a plain flag for it.
bool Shown(const engine::Ref<engine::GameObject>& go) { return go && go->activeSelf(); }

}  // namespace

void NPCController::RegisterRidingRpcs() {
  using R = net::SenderRule;
  // Seats, doors and the in-car flag are the owner's word; TakeVariable is checked against the hand-over.
  view_->registerRpc("NowInCar", this, &NPCController::NowInCar, R::ViewOwner);
  view_->registerRpc("SetParent", this, &NPCController::SetParent, R::ViewOwner);
  view_->registerRpc("ChangeMaterialCharDoor", this, &NPCController::ChangeMaterialCharDoor, R::ViewOwner);
  // No owner rule here: TryTransferOwnership moves ownership first and calls this afterwards, when
  // the sender may no longer be the owner.
  view_->registerRpc("TakeVariable", this, &NPCController::TakeVariable);
  // SetParent passes this view to the seat call, so it is looked up here when nothing has set it
  // yet.
  if (!poseSyncView) poseSyncView = GetComponent<net::NetTransformView>();
}

// ---- following -------------------------------------------------------------------------------------

void NPCController::FollowStep() {
  // With nobody to follow, the pedestrian halts and both animators go to 0, but the state stays as
  // it is.
  if (!followTarget) {
    if (AgentReady()) agent->Stop();
    SetAnim(animCorpus.get(), 0);
    SetAnim(animLegs.get(), 0);
    return;
  }
  if (!playerFollowController) playerFollowController = followTarget->GetComponent<PlayerController>();
  if (PlayerController* pc = playerFollowController.get()) {
    // Checked on every step, so the pedestrian joins the player's follower list once and is added
    // again if it has dropped out of it.
    bool known = std::any_of(pc->npcFollowControllers.begin(), pc->npcFollowControllers.end(),
                             [this](const engine::Ref<NPCController>& f) { return f.get() == this; });
    if (!known) pc->AddNPC(this);
  }
  const engine::Vec3 to = followTarget->transform().position();
  const float d = engine::Distance(transform().position(), to);
  if (AgentReady()) agent->SetDestination(to);
  // There are three distance bands. Beyond both limits it walks, at or under stopDistance it
  // halts, and between them it neither stops nor resumes, so one that has halted is not set off
  // again by every small move of the player.
  if (d > stopDistance && d > resumeDistance) {
    RotationStep();
    if (agent) {
      agent->Resume();
      // The pace is drawn again on each step, so it varies slightly while the pedestrian catches
      // up.
      agent->speed = client().rng().Range(1.0f, 1.2f);
    }
  } else if (d <= stopDistance) {
    RotationStep();
    if (agent) agent->Stop();
    SetAnim(animCorpus.get(), 0);
    SetAnim(animLegs.get(), 0);
  } else {
    RotationStep();
    // Slows down through the middle band. With stopDistance 1 and resumeDistance 3, a distance of
    // 2 gives t = (2 - 3) / (1 - 3) = 0.5 and a speed of 0.6; the speed falls from 1.0 at the
    // outer edge towards 0.2 at the inner one.
    float t = resumeDistance == stopDistance
                  ? 0.0f
                  : std::clamp((d - resumeDistance) / (stopDistance - resumeDistance), 0.0f, 1.0f);
    if (agent) agent->speed = 1.0f - 0.8f * t;
  }
}

// Car and door point are stored before the state changes, because the walking step steers by the
// door and EnterCar boards the stored car. Only the owner's copy switches its agent on.
void NPCController::EnableNpcStateFollowToDoor(engine::Transform* pointDoorTransform, CarController* carController) {
  currentCarController = carController;
  doorTransformPoint = pointDoorTransform;
  ChangeState(State::FollowToDoor);
  if (isOwner() && agent) agent->SetEnabled(true);
}

void NPCController::FollowToDoorStep() {
  engine::Transform* door = doorTransformPoint.get();
  if (!door) return;
  RotationStep();
  // Measured in the ground plane: the door point rides at the hovering car's height, which a
  // walker's centre never reaches.
  const engine::Vec3 p = transform().position(), at = door->position();
  const float d = std::hypot(at.x - p.x, at.z - p.z);
  if (AgentReady()) agent->SetDestination(at);
  // Full speed until one unit from the door, then slower: 0.55 away gives 1 - 0.8 * 0.5 = 0.6, and
  // 0.1 away gives 0.2.
  if (agent) agent->speed = 1.0f - 0.8f * std::clamp((1.0f - d) / 0.9f, 0.0f, 1.0f);
  if (d <= kAtDoor) {
    if (agent) agent->Stop();
    EnterCar();
  } else if (agent) {
    agent->Resume();
  }
}

// ---- boarding ----------------------------------------------------------------------------------------

void NPCController::EnterCar() {
  engine::LogMessage("САЖУСЬ В МАШИНУ!");
  // A pedestrian already inside, thrown by an explosion or still standing up does not board; the
  // call simply does nothing.
  if (_inCar || _isFallExplosion || _standUpAnim) return;
  CarController* car = currentCarController.get();
  // A car without a network id cannot be named in the seat and door calls, so it is treated as no
  // car.
  if (!car || !car->view() || car->view()->id() == 0) {
    engine::LogMessage("NPCController: no car to board");
    SetState();
    return;
  }
  ChangeState(State::InCar);
  view_->rpc(&NPCController::NowInCar, net::Target::All, true);
  // The parts are hidden on this copy only; the NowInCar call does not hide them on the others.
  for (auto& h : head) Show(h, false);
  Show(corpus, false);
  Show(body, false);
  Show(legs, false);
  // As a trigger the capsule no longer pushes against the car, and the kinematic body is not moved
  // by physics while seated.
  if (_capsuleCollider) _capsuleCollider->SetIsTrigger(true);
  if (rb) rb->SetIsKinematic(true);
  // The agent would pull a seated pedestrian back onto the mesh.
  if (agent) agent->SetEnabled(false);
  // ride_ holds the one boarding or exit sequence in progress, so an earlier one is stopped before
  // it is replaced.
  StopRoutine(ride_);
  ride_ = StartRoutine(GetInCarRoutine(engine::Ref<CarController>(car), false));
}

// Runs boarding in two halves around the door wait: first the door is announced to all copies,
// then the car is checked again and the seat taken. The id is saved before the wait because
// afterwards it is the only proof that this is still the same car.
engine::Routine NPCController::GetInCarRoutine(engine::Ref<CarController> car, bool left) {
  currentCarController = car;
  const int carId = car->view()->id();
  car->view()->rpc(&CarController::GetInCarCoroutineRPC, net::Target::All, left);
  view_->rpc(&NPCController::ChangeMaterialCharDoor, net::Target::All, carId, left ? 0 : 1);
  car->UpdatePassagierCount();

  co_await engine::Wait(kDoorSeconds);

  // Gone, or back from the pool as another car: no seat in it.
  if (!car || !car->gameObject().activeInHierarchy() || !car->view() || car->view()->id() != carId) {
    // With null the pedestrian stays where it stands. It is released from the car before the
    // damage call, so it is hit as someone on the street.
    LeaveWithoutSeat(nullptr);
    view_->rpc(&NPCController::RPC_TakeDamage, net::Target::All, transform().position(), 100.0f, std::optional<int>(),
               false, 1.0f, std::optional<std::string>());
    co_return;
  }
  car->UpdatePassagierCount();
  // Counted again after the wait, since others may have sat down meanwhile: with a maximum of 4, a
  // count of 3 still leaves a seat and 4 sends it back.
  if (car->passengerCount >= car->maxPassengerCount) {
    LeaveWithoutSeat(car.get());
    co_return;
  }
  // Seat changes, here and with "None" on the way out, use the replacing buffered call, because a
  // seat is a lasting state; door effects and the in-car flag go out as plain calls.
  view_->rpcReplacing(&NPCController::SetParent, net::Target::AllBuffered, carId, std::string("Passenger"));
  car->UpdatePassagierCount();
  if (rb) rb->SetInterpolate(false);
  // Must be cleared before GetOutCar, which returns at once while ride_ is running, and this
  // routine has not finished yet.
  ride_ = {};
  // Its player got out while it was boarding.
  if (nextState == State::Follow) GetOutCar();
}

// Undoes a boarding that found no seat. Given a car, it puts the pedestrian at exit point 1, the
// side EnterCar boards from; without one, the position is kept.
void NPCController::LeaveWithoutSeat(CarController* car) {
  engine::Vec3 at = transform().position();
  if (car)
    if (engine::Transform* door = car->ExitPoint(1)) at = door->position();
  transform().SetPosition(at);
  view_->rpc(&NPCController::NowInCar, net::Target::All, false);
  ResetAnim();
  if (car) engine::LogMessage("NPCController: no free seat; back on the street");
  currentCarController = nullptr;
  doorTransformPoint = nullptr;
  // The door point has just been cleared, so resuming FollowToDoor would leave it with no
  // destination; it goes back to following instead.
  if (nextState == State::FollowToDoor) nextState = State::Follow;
  SetState();
}

// ---- the calls every copy answers ------------------------------------------------------------------

void NPCController::NowInCar(bool active) {
  // The two directions are not mirror images: true makes the body kinematic and hides nothing,
  // false brings the heads back but leaves the kinematic setting alone.
  _inCar = active;
  if (active) {
    if (rb) rb->SetIsKinematic(true);
  } else {
    for (auto& h : head) Show(h, true);
  }
}

// Door 0 is the left one and door 1 the right, matching the indexes GetOutCar tests. Without a
// corpus the painter gets a null sprite.
void NPCController::ChangeMaterialCharDoor(int carViewID, int door) {
  CarController::PaintDoor(*this, carViewID, door, corpus ? corpus->GetComponent<engine::SpriteRenderer>() : nullptr);
}

void NPCController::SetParent(int carViewID, std::string targetParent) {
  // A seat call that reports failure ends here, so the owner keeps its car reference unless the
  // "None" call went through.
  if (!CarController::SeatCall({*this, _capsuleCollider.get(), rb.get(), poseSyncView.get()}, carViewID, targetParent)) return;
  if (targetParent == "None" && isOwner()) currentCarController = nullptr;
}

// ---- getting out -----------------------------------------------------------------------------------------

void NPCController::GetOutCar() {
  if (!_inCar) return;
  if (ride_.running()) return;  // already on its way out
  ChangeState(State::OutCar);
  engine::Transform* seat = transform().parent();
  if (!seat) return;
  CarController* car = seat->gameObject().GetComponentInParent<CarController>();
  if (!car || seat->gameObject().name() != "Passengers") return;
  // The right door is preferred. A slow car lets the pedestrian walk out by a free door; a fast
  // one, or one with both doors blocked, throws it out, through the centre when neither door is
  // free.
  const bool leftBlocked = car->DoorBlocked(0, layerMaskRaycastDoor.value);
  const bool rightBlocked = car->DoorBlocked(1, layerMaskRaycastDoor.value);
  if (car->IsFast()) {
    FallOut(!rightBlocked ? ExitPosition::Right : leftBlocked ? ExitPosition::Center : ExitPosition::Left, car);
  } else if (!rightBlocked) {
    ride_ = StartRoutine(WalkOut(ExitPosition::Right));
  } else if (!leftBlocked) {
    ride_ = StartRoutine(WalkOut(ExitPosition::Left));
  } else {
    FallOut(ExitPosition::Center, car);
  }
}

// Waits, opens the door, waits again, then places the pedestrian outside. The car may vanish
// during either wait, so it is tested after each, and the exit finishes even without one.
engine::Routine NPCController::WalkOut(ExitPosition exit) {
  co_await engine::Wait(kDoorSeconds);
  engine::Ref<CarController> car = currentCarController;
  if (!car) {
    engine::Transform* seat = transform().parent();
    car = seat ? seat->gameObject().GetComponentInParent<CarController>() : nullptr;
  }
  const int index = exit == ExitPosition::Left ? 0 : exit == ExitPosition::Right ? 1 : 2;
  // Where it steps out should the car go during the second wait.
  engine::Vec3 at = transform().position();
  float yaw = 0;
  if (car) {
    yaw = car->Yaw();
    if (engine::Transform* p = car->ExitPoint(index)) at = p->position();
    const int carId = car->view() ? car->view()->id() : 0;
    if (exit != ExitPosition::Center) {
      const bool left = exit == ExitPosition::Left;
      view_->rpc(&NPCController::ChangeMaterialCharDoor, net::Target::All, carId, left ? 0 : 1);
      if (car->view()) car->view()->rpc(&CarController::GetOutOfTheCarCoroutineRPC, net::Target::All, left);
    }
  }
  co_await engine::Wait(kDoorSeconds);
  // The car may have moved while the door was open, so the exit point is read again.
  if (car) {
    car->UpdatePassagierCount();
    if (engine::Transform* p = car->ExitPoint(index)) at = p->position();
  }
  transform().SetPosition(at);
  // Turns the pedestrian relative to the car: with the car at yaw 30, leaving by the right gives
  // -60 and by the left 120.
  const float turn = exit == ExitPosition::Right ? -90.0f : exit == ExitPosition::Left ? 90.0f : 0.0f;
  const engine::Quat r = Facing(yaw + turn);
  for (auto* part : {body.get(), legs.get(), corpus.get()})
    if (part) part->transform().SetLocalRotation(r);
  view_->rpc(&NPCController::NowInCar, net::Target::All, false);
  ActiveBodyPart(true);
  ResetAnim();
  view_->rpcReplacing(&NPCController::SetParent, net::Target::AllBuffered, 0, std::string("None"));
  if (car) car->UpdatePassagierCount();
  // Cleared before SetState so that the new state does not find an exit still marked as running.
  ride_ = {};
  SetState();
}

// The violent exit: no waits and no door, and it ends in FallForward instead of SetState. Any
// boarding or exit routine is stopped first, or it would later move the pedestrian again.
void NPCController::FallOut(ExitPosition exit, CarController* car) {
  StopRoutine(ride_);
  view_->rpc(&NPCController::NowInCar, net::Target::All, false);
  view_->rpcReplacing(&NPCController::SetParent, net::Target::AllBuffered, 0, std::string("None"));
  float force = 4;
  float bodyYaw = 0;
  if (car) {
    const float f = car->dotForward;
    car->UpdatePassagierCount();
    const float yaw = car->Yaw();
    bodyYaw = yaw;
    if (exit != ExitPosition::Center) {
      const bool left = exit == ExitPosition::Left;
      // For a side exit the throw grows with the car's forward speed value: 6 gives a force of 5,
      // and -6 gives the same. A centre exit, or no car, keeps 4.
      force = std::fabs(f / 1.2f);
      // Moving forward, the body lies 45 degrees off the car's heading, otherwise 135. At yaw 90
      // with a positive value, left gives 45 and right 135.
      const float a = f > 0 ? 45.0f : 135.0f;
      bodyYaw = yaw + (left ? -a : a);
    }
    if (engine::Transform* p = car->ExitPoint(int(exit))) transform().SetPosition(p->position());
  } else if (body) {
    bodyYaw = engine::EulerAngles(body->transform().localRotation()).y;
  }
  if (body) body->transform().SetLocalRotation(Facing(bodyYaw));
  FallForward(force);
  // Legs and corpus copy the body's rotation so that the parts stay aligned in the fall.
  if (body)
    for (auto* part : {legs.get(), corpus.get()})
      if (part) part->transform().SetLocalRotation(body->transform().localRotation());
  currentCarController = nullptr;
}

// ---- hand-offs ---------------------------------------------------------------------------------------------

void NPCController::KnockDownHandOff() {
  // Marked as sent only when the transfer is accepted, so a refused one can be tried again; the
  // ownership event clears the mark.
  if (handOffSent_ || !targetView || !view_) return;
  const int attacker = targetView->controller();
  if (attacker == 0 || attacker == view_->owner()) return;
  if (net::Client::For(client()).transferOwnership(*view_, attacker)) handOffSent_ = true;
}

void NPCController::WanderingHandOff() {
  world::NPCSpawner* s = spawner.get();
  if (!s) return;
  const engine::Vec3 p = transform().position();
  // Hand-over applies only in the ring between the boxes: inside the green box the pedestrian
  // stays with this player, and outside the yellow one DespawnOutsideYellowBox deals with it.
  if (world::NPCSpawner::IsWaypointInBox(p, s->camPos, s->greenBoxSize)) return;
  if (!world::NPCSpawner::IsWaypointInBox(p, s->camPos, s->yellowBoxSize)) return;
  if (scene().time() - lastOwnershipTransferTime < ownershipTransferCooldown) return;
  TryTransferOwnership();
}

void NPCController::TryTransferOwnership() {
  const engine::Vec3 p = transform().position();
  PlayerController* chosen = nullptr;
  for (auto& ref : cachedPlayers) {
    PlayerController* pc = ref.get();
    // The first player in list order whose green box holds the pedestrian is taken, not the
    // nearest.
    if (pc && world::NPCSpawner::IsWaypointInBox(p, pc->camPos, pc->greenBoxSize)) {
      chosen = pc;
      break;
    }
  }
  if (!chosen) return;
  // The cooldown starts once a candidate is found, even if the transfer is then skipped or
  // refused, so failed attempts are spaced out too.
  lastOwnershipTransferTime = scene().time();
  net::NetView* theirs = chosen->view();
  if (!theirs || theirs->isMine()) return;
  if (!view_ || !view_->isMine()) {
    engine::LogError("NPCController: no network view of our own to hand over");
    return;
  }
  const int actor = theirs->owner();
  engine::LogMessage("Передача владения объектом {0} игроку {1}", view_->id(), actor);
  if (!net::Client::For(client()).transferOwnership(*view_, actor)) return;
  // Sent after the transfer because the receiver accepts it only once its ownership event has
  // recorded who handed the pedestrian over.
  view_->rpc(&NPCController::TakeVariable, net::Target::All, actor, _capsuleCollider && _capsuleCollider->enabled(),
             Shown(body), Shown(corpus), head.size() > 0 && Shown(head[0]), head.size() > 1 && Shown(head[1]),
             Shown(legs), Shown(gunGroup));
}

void NPCController::TakeVariable(int targetPlayerId, bool capsuleColliderEnabled, bool bodyActive, bool corpusActive,
                                 bool head0Active, bool head1Active, bool legsActive, bool gunGroupActive,
                                 const net::MessageInfo& info) {
  // The call reaches every copy, but only the named player applies it.
  if (net::Client::For(client()).localActor() != targetPlayerId) return;
  // If player 3 hands over to player 5, phone 5 has recorded 3: a call from 4 is ignored, and so
  // is a second one from 3, because the record is reset to 0 after one use.
  if (info.sender != handedOverBy_ || handedOverBy_ == 0) {
    engine::LogError("NPCController: TakeVariable from player {0}, who did not hand pedestrian {1} over; ignored",
                     info.sender, view_ ? view_->id() : 0);
    return;
  }
  handedOverBy_ = 0;
  if (_capsuleCollider) _capsuleCollider->SetEnabled(capsuleColliderEnabled);
  Show(body, bodyActive);
  Show(corpus, corpusActive);
  if (head.size() > 0) Show(head[0], head0Active);
  if (head.size() > 1) Show(head[1], head1Active);
  Show(legs, legsActive);
  Show(gunGroup, gunGroupActive);
}

// ---- room and ownership events -----------------------------------------------------------------------------

void NPCController::onPlayerEntered(const net::Player&) { StartRoutine(RefreshPlayersLater()); }
void NPCController::onPlayerLeft(const net::Player&) { StartRoutine(RefreshPlayersLater()); }

// Each arrival or departure starts its own delayed refresh; a later one does not cancel those
// already waiting.
engine::Routine NPCController::RefreshPlayersLater() {
  co_await engine::Wait(kPlayerListDelay);
  UpdatePlayerList();
}

void NPCController::onOwnershipTransferred(net::NetView& v, int previousOwner) {
  auto& net = net::Client::For(client());
  // The view may belong to another pedestrian. The manager's list is updated for whichever one
  // moved, while the hand-over fields below change only for this one's own view.
  if (auto* other = v.gameObject().GetComponent<NPCController>(); other && npcManager) {
    if (v.owner() == net.localActor()) npcManager->NPCControllersList.Add(other);
    else if (previousOwner == net.localActor()) npcManager->NPCControllersList.Remove(other);
  }
  if (&v == view_) {
    handOffSent_ = false;
    if (v.isMine()) {
      handedOverBy_ = previousOwner;
      TakeOver();
    }
  }
  if (AnimOf(animBody.get()) == 30) ChangeState(State::GettingUp);
}

// Picks up a pedestrian on its new owner's phone, testing death first, then a seat in a car, then
// a lying body, and otherwise starting it walking.
void NPCController::TakeOver() {
  // Whether it died lived on the old owner; its health is on every copy.
  _isDead = health <= 0;
  if (_isDead) {
    // A corpse stays a corpse on its new phone: the getting-up step lays it to rest.
    ChangeState(State::GettingUp);
    // A corpse needs no path finding, and its body is left to physics.
    if (agent) agent->SetEnabled(false);
    if (rb) rb->SetIsKinematic(false);
    return;
  }
  // A passenger keeps its seat; the steps below would put it into a street state while still in
  // the car.
  if (_inCar || currentState == State::InCar) return;
  // The lying body shows (the stream's flags): it gets up from there; else it walks on.
  if (Shown(body)) {
    ChangeState(State::GettingUp);
  } else {
    // This copy may not have looked up the waypoints yet, so they are found before Begin starts
    // the walk.
    if (!waypointManager) waypointManager = scene().FindObjectOfType<world::WaypointManager>();
    Begin();
  }
}

}  // namespace gameplay
