// The character and cars: boarding through a door, the driver's or a passenger's
// seat, leaning out to shoot, and getting out walking or thrown. The owner's
// copy decides; the seat, door sprite and in-car flag reach the other copies
// through the calls below.
#include <cmath>

#include "gameplay/cars/CarController.h"
#include "gameplay/cars/RadioController.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/Collider.h"
#include "world/NPCSpawner.h"

namespace gameplay {

namespace {

// Shared by getting in and walking out. Both routines hold _isLanding for this long and look at
// the car again afterwards, since it can vanish in between.
constexpr float kBoardingSeconds = 1.0f;
constexpr float kLeaveRoomWait = 0.1f;

// The 90 degree pitch lays the sprite flat on the ground plane, so the heading turns it like a
// compass needle.
engine::Quat Facing(float headingDeg) { return engine::Euler(90.0f, headingDeg, 0.0f); }

// Tolerates an empty reference and calls SetActive only on a real change, so per-frame callers
// such as RotateCorpusInCar cost nothing while the state holds.
void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go && go->activeSelf() != on) go->SetActive(on);
}

// The car radio sounds clear inside the car and muffled from outside.
void MuffleRadio(CarController* car, bool muffled) {
  RadioController* radio = car ? car->radioController.get() : nullptr;
  if (radio && radio->lowPassFilter) radio->lowPassFilter->SetEnabled(muffled);
}

}  // namespace

void PlayerController::RegisterCarRpcs() {
  using R = net::SenderRule;
  // Seats, doors and the in-car flag are the character's owner's word alone.
  view_->registerRpc("NowInCar", this, &PlayerController::NowInCar, R::ViewOwner);
  view_->registerRpc("SetParent", this, &PlayerController::SetParent, R::ViewOwner);
  view_->registerRpc("ChangeMaterialCharDoor", this, &PlayerController::ChangeMaterialCharDoor, R::ViewOwner);
  view_->registerRpc("RPC_ActiveCanvas", this, &PlayerController::RPC_ActiveCanvas, R::ViewOwner);
}

// Null and repeated entries are dropped, so a follower gets one order per boarding or exit.
void PlayerController::AddNPC(NPCController* npc) {
  if (!npc) return;
  for (auto& f : npcFollowControllers)
    if (f.get() == npc) return;
  npcFollowControllers.emplace_back(npc);
}

void PlayerController::RemoveNPC(NPCController* npc) {
  // Also sweeps out references whose pedestrian no longer exists; until then the loops over this
  // list have to skip empty entries themselves.
  std::erase_if(npcFollowControllers, [npc](const engine::Ref<NPCController>& f) { return !f || f.get() == npc; });
}

// Decided by the direct parent alone, not by a flag. During boarding _inCar is already true while
// this is still false, because the seat is given only after the wait.
bool PlayerController::Seated() const {
  engine::Transform* p = transform().parent();
  CarController* car = p ? p->gameObject().GetComponentInParent<CarController>() : nullptr;
  return car && (p == car->driver.get() || p == car->passenger.get());
}

// ---- the calls every copy answers ----------------------------------------------------------

void PlayerController::NowInCar(bool active) {
  // Only boarding touches the rigidbody here. Clearing the flag shows the heads again and leaves
  // the kinematic state as it was.
  _inCar = active;
  if (active) {
    if (rb) rb->SetIsKinematic(true);
  } else {
    for (auto& h : head) Show(h, true);
  }
}

// Door 0 is the left one and 1 the right, matching the exit point indices used in this file.
void PlayerController::ChangeMaterialCharDoor(int carViewID, int door) {
  CarController::PaintDoor(*this, carViewID, door, corpus ? corpus->GetComponent<engine::SpriteRenderer>() : nullptr);
}

void PlayerController::SetParent(int carViewID, std::string targetParent) {
  if (!CarController::SeatCall({*this, _capsuleCollider.get(), rb.get(), nullptr}, carViewID, targetParent)) return;
  // "None" is the call for leaving a seat. The car reference and radio widgets belong to the
  // owner's screen, so the other copies stop after the seat change itself.
  if (targetParent == "None" && isOwner()) {
    currentCarController = nullptr;
    Show(engine::Ref<engine::GameObject>(radioButton()), false);
    Show(engine::Ref<engine::GameObject>(radioPanel()), false);
  }
}

// ---- boarding ---------------------------------------------------------------------------------------

void PlayerController::StayAtDoor(physics::Collider& other) {
  if (!isOwner()) return;
  engine::GameObject& door = other.gameObject();
  // The trigger object's name tells the side: "door1" is left, "door2" is right, and a trigger
  // with another name is ignored.
  const bool left = door.name() == "door1";
  if (!left && door.name() != "door2") return;
  if (_inCar || _isLanding || _isGrabbing || _isFallExplosion || _standUpAnim || _isEjection || _isDead) return;
  // ActiveInCar makes the body kinematic, so a kinematic body is not free to board.
  if (!rb || rb->isKinematic()) return;
  CarController* car = door.GetComponentInParent<CarController>();
  // The boarding calls name the car by its network id, and 0 is what the leaving call sends for no
  // car.
  if (!car || !car->view() || car->view()->id() == 0) return;
  if (GetCarButton && !GetCarButton->gameObject().activeSelf()) GetCarButton->gameObject().SetActive(true);
  // A frame can pass without a physics step: the key is also looked at once a frame (BoardOnKey).
  doorInReach_ = &door;
  // The time stamp lets BoardOnKey tell a current door from one already walked away from, without
  // needing a trigger exit.
  doorSeenAt_ = scene().time();
  if (!client().input().GetKeyDown("f") && !_isGetCarPressed) return;
  Board(door, left);
}

void PlayerController::BoardOnKey() {
  // A remembered door expires after one and a half physics steps: with a step of 0.02 s, a door
  // seen 0.025 s ago still counts and one seen 0.04 s ago does not.
  engine::GameObject* door = doorInReach_.get();
  if (!door || _inCar || !client().input().GetKeyDown("f")) return;
  // Only a door the last physics step still found the character in.
  if (scene().time() - doorSeenAt_ > 1.5f * scene().fixedDeltaTime()) return;
  // The same refusals as in StayAtDoor, repeated because the character's state may have changed
  // since that physics step.
  if (_isLanding || _isGrabbing || _isFallExplosion || _standUpAnim || _isEjection || _isDead || !rb || rb->isKinematic())
    return;
  Board(*door, door->name() == "door1");
}

void PlayerController::Board(engine::GameObject& door, bool left) {
  // Forgetting the door first keeps the per-frame key check from boarding a second time on the
  // same press.
  doorInReach_ = nullptr;
  view_->rpc(&PlayerController::NowInCar, net::Target::All, true);
  ActiveInCar();
  // Boarding and walking out share one handle, so starting either ends whatever was left of the
  // other.
  StopRoutine(carRoutine_);
  carRoutine_ = StartRoutine(WaitGetInCar(engine::Ref<engine::GameObject>(&door), left));
}

// Run directly by the boarding owner. The body parts vanish, and the collider becomes a trigger so
// that it no longer pushes against the car.
void PlayerController::ActiveInCar() {
  for (auto& h : head) Show(h, false);
  Show(corpus, false);
  Show(body, false);
  Show(legs, false);
  if (_capsuleCollider) _capsuleCollider->SetIsTrigger(true);
  if (rb) rb->SetIsKinematic(true);
  if (GetCarButton) GetCarButton->gameObject().SetActive(false);
}

// Works in two halves around one wait: first the door, brake and controls are set, then a seat is
// chosen from fresh counts. A failure in either half ends in AbortBoarding.
engine::Routine PlayerController::WaitGetInCar(engine::Ref<engine::GameObject> door, bool left) {
  boardingDoor_ = door;
  engine::Ref<CarController> car(door ? door->GetComponentInParent<CarController>() : nullptr);
  if (!car) {
    AbortBoarding(true);
    co_return;
  }
  currentCarController = car;
  net::NetView* cv = car->view();
  // Kept as a plain number, so that after the wait a pooled car handed out again under another id
  // can be told from this one.
  const int carId = cv->id();
  cv->rpc(&CarController::GetInCarCoroutineRPC, net::Target::All, left);
  view_->rpc(&PlayerController::ChangeMaterialCharDoor, net::Target::All, carId, left ? 0 : 1);
  car->UpdatePassagierCount();
  // Kept for late joiners, the latest only: the AI stays off on every copy.
  cv->rpcReplacing(&CarController::EnableIsFollowWaypoints, net::Target::AllBuffered, false);
  // While set, RidingStep does not take the missing seat for a lost car, and GetOutCar ignores
  // presses.
  _isLanding = true;
  // Holds the car during boarding; released once we have the driver's seat or boarding is aborted.
  car->EBrake = 1;
  view_->rpc(&PlayerController::RPC_ActiveCanvas, net::Target::All, false);
  Show(charControllers, false);
  Show(shootControllers, false);
  // Clearing both presses keeps the one that opened the door from acting again once seated.
  _isGetCarPressed = _isOutCarPressed = false;
  // The sticks are being hidden, possibly while held, so their last deflection must not carry over
  // into the ride.
  if (joystickCorpus) joystickCorpus->ResetInput();
  if (joystickLegs) joystickLegs->ResetInput();

  co_await engine::Wait(kBoardingSeconds);

  // The car may have gone meanwhile, or come back from the pool as another car: seat nobody in it.
  if (!car || !car->gameObject().activeInHierarchy() || !car->view() || car->view()->id() != carId) {
    AbortBoarding(true);
    co_return;
  }
  // Someone else may have sat down during the wait, so the seat choice needs a new count.
  car->UpdatePassagierCount();
  if (car->driverCount == 0) {
    // The replacing buffered call leaves late joiners one seat state; the later "None" from
    // getting out takes its place.
    view_->rpcReplacing(&PlayerController::SetParent, net::Target::AllBuffered, carId, std::string("Driver"));
    car->IsPlayerControlled = true;
    car->EBrake = 0;
    // The driver's client must own the car. RidingStep relies on this to notice when two players
    // claimed the seat and the other one won.
    cv->rpcReplacing(&CarController::RequestCarOwnership, net::Target::AllBuffered,
                     net::Client::For(client()).localActor());
    Show(carControllers, true);
    car->InstButtons();
    if (car->npcControlled) {
      // A hijack: the pedestrian driver is punched out by the centre exit.
      view_->rpc(&PlayerController::RPC_PlayOneShotSound, net::Target::All, std::string("0-0-0"), true);
      engine::Vec3 at = car->ExitPoint(2) ? car->ExitPoint(2)->position() : car->transform().position();
      // Looked up on the first hijack and kept for later ones.
      if (!npcSpawner) npcSpawner = scene().FindObjectOfType<world::NPCSpawner>();
      if (npcSpawner) npcSpawner->InstantiateEjectionNPC(at, Facing(car->Yaw()), &car->gameObject());
      else engine::LogError("PlayerController: no spawner to throw the pedestrian driver out");
      cv->rpc(&CarController::EjectionNPC, net::Target::All);
    }
  } else if (car->passengerCount < car->maxPassengerCount) {
    // A passenger gets the shooting controls but neither the driving controls nor ownership of the
    // car. With a limit of 3, a count of 2 still admits us and a count of 3 goes to the abort
    // below.
    view_->rpcReplacing(&PlayerController::SetParent, net::Target::AllBuffered, carId, std::string("Passenger"));
    Show(shootControllers, true);
  } else {
    // Every seat taken while we waited: out again by the door we came in by.
    AbortBoarding(false);
    co_return;
  }
  Show(outCarControllers, true);
  MuffleRadio(car.get(), false);
  car->UpdatePassagierCount();
  // The match screen's radio now plays this car's radio.
  if (RadioController* radio = car->radioController.get()) radio->InitButtons();
  Show(engine::Ref<engine::GameObject>(radioButton()), true);
  // From here RidingStep may lean the character out and accept the exit key.
  _isLanding = false;
  // The seat now moves the character, so the body must not smooth its own position against it.
  if (rb) rb->SetInterpolate(false);
  // Followers take the passenger seats by the right door.
  for (auto& f : npcFollowControllers) {
    NPCController* npc = f.get();
    // A full car sends no follower to the door; those skipped keep their present state.
    if (!npc || car->passengerCount >= car->maxPassengerCount) continue;
    npc->nextState = NPCController::NPCState::FollowToDoor;
    npc->EnableNpcStateFollowToDoor(car->ExitPoint(1), car.get());
  }
}

// Undoes boarding in both cases. With the car still there the character stands at the exit point
// of the door it used; with the car gone it stands at the door trigger, or where it is if that
// went too, and takes damage.
void PlayerController::AbortBoarding(bool carGone) {
  CarController* car = currentCarController.get();
  engine::Transform* door = boardingDoor_ ? &boardingDoor_->transform() : nullptr;
  engine::Vec3 at = door ? door->position() : transform().position();
  if (car && !carGone) {
    int side = boardingDoor_ && boardingDoor_->name() == "door1" ? 0 : 1;
    if (engine::Transform* exit = car->ExitPoint(side)) at = exit->position();
  }
  transform().SetPosition(at);
  view_->rpc(&PlayerController::NowInCar, net::Target::All, false);
  ResetAnim();
  if (_capsuleCollider) _capsuleCollider->SetEnabled(true);
  view_->rpc(&PlayerController::RPC_ActiveCanvas, net::Target::All, true);
  Show(charControllers, true);
  Show(shootControllers, true);
  Show(carControllers, false);
  Show(outCarControllers, false);
  if (car) {
    car->EBrake = 0;
    car->UpdatePassagierCount();
  }
  currentCarController = nullptr;
  boardingDoor_ = nullptr;
  _isLanding = false;
  if (rb) rb->SetInterpolate(true);
  if (carGone) {
    engine::LogMessage("PlayerController: the car went during boarding");
    // Sent only to this client, because the owner applies damage to itself. It names no attacker
    // and no weapon, and 100 equals the default full health.
    view_->rpcTo(&PlayerController::RPC_TakeDamage, net::Client::For(client()).localActor(), transform().position(),
                 100.0f, std::optional<int>(), false, 1.0f, std::optional<std::string>());
  } else {
    engine::LogMessage("PlayerController: no free seat in the car; out again");
  }
}

// ---- riding ----------------------------------------------------------------------------------------------

void PlayerController::RidingStep() {
  // No seat means either boarding is still under way, which _isLanding marks, or the car has gone
  // and left the character without a parent.
  if (!Seated()) {
    // Our car went from under us (wreck, removal, its owner leaving): thrown out where we are.
    if (!_isLanding && transform().parent() == nullptr) WaitGetOutCarFall(ExitPosition::Center, nullptr);
    return;
  }
  CarController* car = transform().parent()->gameObject().GetComponentInParent<CarController>();
  // Two players took the free driver's seat at once: the car went to the other, so out we get.
  if (!_isLanding && transform().parent() == car->driver.get() && car->view() && !car->view()->isMine()) {
    // Losing ownership alone is not enough: the seat is given up only when another character
    // belonging to the car's owner is found as its driver.
    engine::GameObject* winner = car->DriverOwnedBy(car->view()->owner());
    if (winner && winner != &gameObject()) {
      engine::LogMessage("PlayerController: the driver's seat went to another player");
      // Acts as a button press, so the loser leaves by the ordinary choice of doors and speed.
      _isOutCarPressed = true;
      GetOutCar();
      return;
    }
  }
  // Goes first because it refreshes eulerCar, which a fall in the same frame uses for its facing.
  RotateCorpusInCar();
  GetOutCar();
}

bool PlayerController::DoorBlocked(const CarController& car, int index) const {
  return car.DoorBlocked(index, layerMaskRaycastDoor.value);
}

void PlayerController::RotateCorpusInCar() {
  engine::Transform* seat = transform().parent();
  if (!seat) return;
  CarController* car = seat->gameObject().GetComponentInParent<CarController>();
  if (!car) return;
  // Remembered because a throw after the car has disappeared has no car left to ask for its yaw.
  eulerCar = car->Yaw();
  const bool passenger = seat == car->passenger.get();
  // A passenger leans out on the right and the driver on the left, so only that side's door
  // matters.
  const bool blocked = DoorBlocked(*car, passenger ? 1 : 0);
  const bool aiming = hCorpus != 0 || vCorpus != 0;
  const bool lean = !_isLanding && aiming && !blocked;
  leaning_ = lean;
  // The torso's active state serves as the memory of the last frame, so heads and collider switch
  // only when leaning starts or ends. The collider is enabled only while leaning.
  if (corpus && lean != corpus->activeSelf()) {
    Show(corpus, lean);
    for (auto& h : head) Show(h, lean);
    if (_capsuleCollider) _capsuleCollider->SetEnabled(lean);
  }
  if (!lean) {
    Show(gunsParent, false);
    return;
  }
  // With the horizontal axis first, the angle is a heading from straight up: (0, 1) gives 0, (1,
  // 0) gives 90 and (-1, 0) gives -90 degrees.
  if (corpus) corpus->transform().SetRotation(engine::Euler(90.0f, std::atan2(hCorpus, vCorpus) * engine::kRad2Deg, 0.0f));
  const int category = selectedWeapon;
  if (category == 1 || category == 3) SetAnim(animCorpus.get(), 3);
  else if (category == 2 || category == 4 || category == 5) SetAnim(animCorpus.get(), 4);
  Show(gunsParent, true);
  // Each axis is tested separately, not the stick's length: (0.8, 0) fires, while (0.6, 0.6),
  // about 0.85 long, still only aims.
  if (std::fabs(hCorpus) < 0.7f && std::fabs(vCorpus) < 0.7f) {
    CheckAimAtPlayer();
  } else if (category != 0) {
    StartShootCoroutine();
  } else {
    // Category 0 starts no shooting routine here; a full deflection sets its own torso animation
    // at normal speed.
    SetAnim(animCorpus.get(), 50);
    if (animCorpus) animCorpus->speed = 1;
  }
}

// ---- getting out ---------------------------------------------------------------------------------------------

void PlayerController::GetOutCar() {
  if (!_inCar || _isLanding || !Seated()) return;  // a second press while landing would get out twice
  if (!client().input().GetKeyDown("r") && !_isOutCarPressed) return;
  // Seated has just proved that both the parent and its car exist, so neither is checked again.
  engine::Transform* seat = transform().parent();
  CarController* car = seat->gameObject().GetComponentInParent<CarController>();
  const bool leftBlocked = DoorBlocked(*car, 0);
  const bool rightBlocked = DoorBlocked(*car, 1);
  const bool fast = car->IsFast();
  const bool passenger = seat->gameObject().name() == "Passengers";
  // A passenger prefers the right door, the driver the left.
  const ExitPosition near = passenger ? ExitPosition::Right : ExitPosition::Left;
  const ExitPosition far = passenger ? ExitPosition::Left : ExitPosition::Right;
  const bool nearBlocked = passenger ? rightBlocked : leftBlocked;
  const bool farBlocked = passenger ? leftBlocked : rightBlocked;
  // The near door wins when free, then the far one, and the centre is used only when both are
  // blocked. Speed turns a door exit into a fall: a driver in a fast car with the left blocked and
  // the right free is thrown out to the right. The centre exit is a fall at any speed.
  if (!nearBlocked) {
    if (fast) WaitGetOutCarFall(near, car);
    else {
      StopRoutine(carRoutine_);
      carRoutine_ = StartRoutine(WaitGetOutCar(near));
    }
  } else if (farBlocked) {
    WaitGetOutCarFall(ExitPosition::Center, car);
  } else if (fast) {
    WaitGetOutCarFall(far, car);
  } else {
    StopRoutine(carRoutine_);
    carRoutine_ = StartRoutine(WaitGetOutCar(far));
  }
  // Followers are called back whichever exit was chosen, and those already in a car get out as
  // well.
  for (auto& f : npcFollowControllers) {
    NPCController* npc = f.get();
    if (!npc) continue;
    npc->nextState = NPCController::NPCState::Follow;
    if (npc->_inCar) npc->GetOutCar();
  }
}

void PlayerController::HideCarControls() {
  Show(carControllers, false);
  Show(outCarControllers, false);
}

engine::Routine PlayerController::WaitGetOutCar(ExitPosition exitPosition) {
  engine::Transform* seat = transform().parent();
  // Held as a reference that can become empty, because the car may be destroyed during the wait;
  // yaw, id and exit position are copied for the same reason.
  engine::Ref<CarController> car(seat ? seat->gameObject().GetComponentInParent<CarController>() : nullptr);
  if (!car) co_return;
  const int side = int(exitPosition);
  const float yaw = car->Yaw();
  const int carId = car->view() ? car->view()->id() : 0;
  // Where we step out should the car go meanwhile.
  engine::Vec3 exitAt = car->ExitPoint(side) ? car->ExitPoint(side)->position() : car->transform().position();
  view_->rpc(&PlayerController::ChangeMaterialCharDoor, net::Target::All, carId, exitPosition == ExitPosition::Left ? 0 : 1);
  if (car->view())
    car->view()->rpc(&CarController::GetOutOfTheCarCoroutineRPC, net::Target::All, exitPosition == ExitPosition::Left);
  view_->rpc(&PlayerController::RPC_ActiveCanvas, net::Target::All, false);
  HideCarControls();
  Show(shootControllers, false);
  _isGetCarPressed = _isOutCarPressed = false;
  // Blocks a second exit, and keeps RidingStep from throwing the character out if the car
  // disappears during the wait.
  _isLanding = true;
  car->IsPlayerControlled = false;

  co_await engine::Wait(kBoardingSeconds);

  view_->rpc(&PlayerController::RPC_ActiveCanvas, net::Target::All, true);
  Show(charControllers, true);
  Show(shootControllers, true);
  // The exit point is read again because the car may have rolled on; without a car the position
  // stored before the wait stands.
  if (car) {
    MuffleRadio(car.get(), true);
    car->UpdatePassagierCount();
    if (engine::Transform* exit = car->ExitPoint(side)) exitAt = exit->position();
  }
  transform().SetPosition(exitAt);
  // The turn is added to the car's yaw from before the wait: with a yaw of 30, the left exit faces
  // 120 and the right one -60.
  const float turn = exitPosition == ExitPosition::Left ? 90.0f : exitPosition == ExitPosition::Right ? -90.0f : 0.0f;
  if (body) body->transform().SetRotation(Facing(yaw + turn));
  view_->rpc(&PlayerController::NowInCar, net::Target::All, false);
  ActiveBodyPart(true);
  ResetAnim();
  // Replaces the buffered seat call, so a late joiner does not put this character back in the car.
  view_->rpcReplacing(&PlayerController::SetParent, net::Target::AllBuffered, 0, std::string("None"));
  // Legs and torso take the body's heading, so the parts agree when walking resumes.
  if (body) {
    engine::Quat r = body->transform().rotation();
    if (legs) legs->transform().SetRotation(r);
    if (corpus) corpus->transform().SetRotation(r);
  }
  if (car) car->UpdatePassagierCount();
  currentCarController = nullptr;
  _isLanding = false;
}

// Throws the character out at once, with no door wait. It accepts a null car, in which case the
// character falls where it is, facing the last known yaw.
void PlayerController::WaitGetOutCarFall(ExitPosition exitPosition, CarController* car) {
  // A boarding or walk-out still waiting would otherwise resume later and move the character
  // again.
  StopRoutine(carRoutine_);
  Show(shootControllers, true);
  Show(charControllers, true);
  HideCarControls();
  // Shown again before the throw: FallForward's own pose work decides what stays visible.
  view_->rpc(&PlayerController::NowInCar, net::Target::All, false);
  view_->rpcReplacing(&PlayerController::SetParent, net::Target::AllBuffered, 0, std::string("None"));
  _isLanding = false;
  _isGetCarPressed = _isOutCarPressed = false;
  if (car) {
    car->IsPlayerControlled = false;
    MuffleRadio(car, true);
    car->UpdatePassagierCount();
    const float f = car->dotForward;
    if (exitPosition == ExitPosition::Center) {
      if (engine::Transform* p = car->ExitPoint(2)) transform().SetPosition(p->position());
      if (body) body->transform().SetRotation(Facing(eulerCar));
      FallForward(4);
    } else {
      const bool leftSide = exitPosition == ExitPosition::Left;
      if (engine::Transform* p = car->ExitPoint(leftSide ? 0 : 1)) transform().SetPosition(p->position());
      // Rolling forward throws the character diagonally ahead, otherwise diagonally back. With a
      // car yaw of 90, the left side gives 45 going forward and -45 in reverse.
      const float a = f > 0 ? 45.0f : 135.0f;
      if (body) body->transform().SetRotation(Facing(eulerCar + (leftSide ? -a : a)));
      // The force grows with the car's forward motion and ignores its sign: 12 or -12 both give
      // 10.
      FallForward(std::fabs(f) / 1.2f);
    }
  } else {
    if (body) body->transform().SetRotation(Facing(eulerCar));
    FallForward(4);
  }
  if (body) {
    engine::Quat r = body->transform().rotation();
    if (legs) legs->transform().SetRotation(r);
    if (corpus) corpus->transform().SetRotation(r);
  }
  currentCarController = nullptr;
}

void PlayerController::DieInCar() {
  engine::Transform* seat = transform().parent();
  CarController* car = seat ? seat->gameObject().GetComponentInParent<CarController>() : nullptr;
  const bool passenger = seat && seat->gameObject().name() == "Passengers";
  // A character killed while still boarding has no seat yet, so the car it was entering is used,
  // and the exit is the left one.
  if (!car) car = currentCarController.get();
  WaitGetOutCarFall(passenger ? ExitPosition::Right : ExitPosition::Left, car);
}

void PlayerController::onPlayerLeft(const net::Player&) {
  // Any player's departure may take away the car we ride in, so each one leads to a delayed check.
  if (isOwner() && _inCar) StartRoutine(GetOutCarFallWait());
}

engine::Routine PlayerController::GetOutCarFallWait() {
  // Gives the departed player's objects time to be removed before looking at the parent.
  co_await engine::Wait(kLeaveRoomWait);
  // If our car stayed, the character still has its seat as parent and nothing happens. Testing
  // _inCar again avoids a second throw when RidingStep noticed the loss first.
  if (_inCar && !_isLanding && transform().parent() == nullptr)
    WaitGetOutCarFall(ExitPosition::Center, currentCarController.get());
}

}  // namespace gameplay
