/*
 * Brings a car to life and drives it. FrameStep measures the speed on every copy, then on the
 * owner's copy alone lets either the player's input or the waypoint AI fill Throttle, steerInput
 * and EBrake, and passes the steering on to the wheels and the heading. Start, OnEnable and
 * OnDisable carry the car through its trips to and from the pool, using hasStarted to tell the
 * first activation from later ones. The decisions about steering and reversing are CarDriving's;
 * the methods here gather its inputs from fields and store the results back.
 */
#include <cmath>

#include "gameplay/MatchHost.h"
#include "gameplay/UtilityMethods.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/cars/CarDriving.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "world/CarNPCManager.h"
#include "world/NPCSpawner.h"
#include "world/Waypoint.h"
#include "world/WaypointManager.h"

namespace gameplay {

using engine::Vec3;

namespace {
constexpr float kStartSpeed = 2.0f;  // a traffic car rolls off at this speed along its nose
constexpr float kSpawnerSearchInterval = 0.5f;  // seconds between looks for a spawner the scene lacks
}

Vec3 CarController::Nose() const { return engine::Up(transform().rotation()); }

float CarController::Yaw() const { return CarDriving::YawDegrees(transform().rotation()); }

void CarController::Start() {
  if (!plManager) plManager = scene().FindObjectOfType<MatchHost>();
  if (MatchHost* hub = plManager.get()) {
    if (!waypointManager) waypointManager = hub->RoadGraph();
    DrivingControls c = hub->CarControls();
    joystickLeft = c.joystickLeft;
    turnLeftBtn = c.turnLeftBtn;
    turnRightBtn = c.turnRightBtn;
    gasBtn = c.gasBtn;
    backBtn = c.backBtn;
    breakBtn = c.breakBtn;
    assistToggle_ = c.sterringAssistTgl;
  }
  if (!carNPCManager) carNPCManager = scene().FindObjectOfType<world::CarNPCManager>();
  if (!anim) anim = GetComponent<engine::Animator>();
  if (!smokeParticleSystem) engine::LogMessage("No ParticleSystem found on {0}", name());
  // Every copy needs the model set up; what follows the owner check sends calls or moves the body,
  // which is the owner's business.
  ModelStart();
  if (!isOwner()) return;
  SendAppearance();
  SendHealthRefresh();
  if (arr && !arr->activeSelf()) arr->SetActive(true);
  if (isFollowingWaypoints) {
    if (_rigidbody) _rigidbody->SetVelocity(Nose() * kStartSpeed);
    Throttle = 0.15f;
  }
  // Set only past the owner check, so on a copy not owned at Start, OnEnable keeps returning at
  // once and OnDisable stops after the health reset.
  hasStarted = true;
}

void CarController::OnEnable() {
  if (!hasStarted) return;  // the first activation: Start does the rest
  if (isFollowingWaypoints) {
    if (_rigidbody) _rigidbody->SetVelocity(Nose() * kStartSpeed);
    Throttle = 0.3f;
  }
  if (!carNPCManager) carNPCManager = scene().FindObjectOfType<world::CarNPCManager>();
  // The car may come back somewhere else, so FollowWaypoints has to look up the closest waypoint
  // afresh.
  currentWaypoint = nullptr;
  ModelStart();
  if (arr && !arr->activeSelf()) arr->SetActive(true);
  SendHealthRefresh();
}

void CarController::OnDisable() {
  if (carNPCManager) carNPCManager->CarControllersList.Remove(this);
  // Every copy goes back to the pool unharmed, not only the owner's: the pool hands it
  // out again as another car, which starts at full health on every phone.
  ResetHealth();
  if (!hasStarted) return;
  currentWaypoint = nullptr;
  // The body would otherwise carry its old speed and spin into its next use.
  if (_rigidbody) {
    _rigidbody->SetVelocity(Vec3(0.0f));
    _rigidbody->SetAngularVelocity(Vec3(0.0f));
  }
  // Ready to come back from the pool as a traffic car.
  npcControlled = true;
  isFollowingWaypoints = true;
  SendHealthRefresh();
  if (arr) arr->SetActive(false);
}

void CarController::Update() { FrameStep(); }

// The order matters: speed and exhaust are for every copy, the rest for the owner. Steering must
// be settled before RotateWheels, and UpdateHeading comes last.
void CarController::FrameStep() {
  const float dt = scene().deltaTime();
  physics::Rigidbody* rb = _rigidbody.get();
  Vec3 velocity = rb ? rb->velocity() : Vec3(0.0f);
  dotForward = glm::dot(velocity, Nose());
  if (exhaust && smokeParticleSystem) exhaust->rateOverTime = dotForward * 10.0f + 2.0f;
  if (!OwnsLiveCar()) return;
  // After a successful destroy the car is leaving, so the frame ends here.
  if (carNPCManager && !_isPlayerOwner && DestroyFromDistance()) return;
  // A car nobody drives gets the higher drag and coasts to a stop.
  if (rb) rb->SetDrag(IsPlayerControlled || isFollowingWaypoints ? 0.1f : 2.0f);
  SteerAdjustSpeed = isFollowingWaypoints ? 5.0f : 2.0f;
  // OnCollisionEnter compares this speed with the one after the contact to find how much the crash
  // took.
  previousVelocity = engine::Magnitude(velocity);
  // An impulse sets this to 1 and it runs out after 5 seconds. Until then the spin is multiplied
  // by what is left of it: after one second the factor is 0.8, so the spin dies away faster and
  // faster.
  smoothAngularTime -= dt / 5.0f;
  if (smoothAngularTime > 0 && rb) rb->SetAngularVelocity(rb->angularVelocity() * smoothAngularTime);
  if (Engine) Engine->UpdateAutomaticTransmission(previousVelocity);
  if (IsPlayerControlled) {
    PlayerInput();
  } else if (isFollowingWaypoints) {
    FollowWaypoints();
  } else {
    // With neither player nor AI the wheels, centre of gravity and heading are not updated, and
    // EBrake keeps its last value.
    Throttle = 0;
    steerInput = 0;
    return;
  }
  RotateWheels(steerInput);
  CenterOfGravityPoint();
  UpdateHeading(dt);
}

void CarController::PlayerInput() {
  const engine::Input& in = client().input();
  CarDriving::PlayerControls c;
  c.vertical = in.GetAxis("Vertical");
  c.joystickX = joystickLeft ? joystickLeft->Horizontal() : 0.0f;
  c.keyA = in.GetKey("a");
  c.keyD = in.GetKey("d");
  c.keySpace = in.GetKey("space");
  c.turnLeft = _isTurnLeftPressed;
  c.turnRight = _isTurnRightPressed;
  c.gas = _isGasPressed;
  c.back = _isBackPressed;
  c.brake = _isBreakPressed;
  CarDriving::Inputs out = CarDriving::PlayerInput(c);
  Throttle = out.Throttle;
  steerInput = out.steerInput;
  EBrake = out.EBrake;
}

// The player's own steering wins: a moved axis or stick, or a held turn button, returns steer
// untouched. Only with all of them idle and the switch on does HelperRotate take over.
float CarController::SteeringAssist(float steer) {
  if (!IsPlayerControlled) return steer;
  if (client().input().GetAxis("Horizontal") != 0.0f) return steer;
  if (joystickLeft && joystickLeft->Horizontal() != 0.0f) return steer;
  if (_isTurnLeftPressed || _isTurnRightPressed) return steer;
  engine::Toggle* assist = assistToggle_.get();
  if (!assist || !assist->isOn()) return steer;
  return HelperRotate();
}

float CarController::RoundToNearest90(float value) { return CarDriving::RoundToNearest90(value); }

float CarController::HelperRotate() {
  Tire* wheel = AxleFront ? AxleFront->TireLeft.get() : nullptr;
  // Without a front axle or a left tyre the wheel counts as straight.
  float wheelDeg = wheel ? engine::EulerAngles(wheel->transform().localRotation()).z : 0.0f;
  return CarDriving::HelperRotate(Yaw(), wheelDeg, worldRotation, nearestAngle);
}

// Steers towards currentWaypoint and moves on to one of its links once within 0.75 of it.
void CarController::FollowWaypoints() {
  const Vec3 pos = transform().position();
  if (!currentWaypoint && waypointManager) currentWaypoint = waypointManager->FindClosestWaypoint(pos).first;
  world::Waypoint* target = currentWaypoint.get();
  // With no waypoint, or one without links, steerInput and Throttle stay as the last frame left
  // them.
  if (!target || target->nextWaypoints.empty()) return;
  const auto& links = target->nextWaypoints;
  // Drawn anew each frame, but only the draw made in the frame of arrival decides the route.
  world::Waypoint* next = links[size_t(client().rng().Range(0, int(links.size())))].get();
  CarANGLE = Yaw();
  angleDifference = CarDriving::AngleDifference(pos, target->position(), CarANGLE, ANGLE);
  // steerInput is still last frame's here. A difference of 30 degrees at full steer 1 gives 30 -
  // 45 = -15.
  angleCarWheel = angleDifference - 45.0f * steerInput;
  CheckReverseState();
  // A car backing up swings its nose the other way for the same wheel angle, hence the flipped
  // sign: a difference of +30 steers -1.
  if (isReversing) {
    steerInput = angleDifference > 0 ? -1.0f : 1.0f;
    Throttle = -0.3f;
  } else {
    CarDriving::SteerBand(angleDifference, scene().deltaTime(), steerInput, Throttle);
  }
  if (next) distanceToPoint = engine::Magnitude(next->position() - pos);
  // A link to nothing keeps the car on its waypoint rather than losing the road.
  if (next && engine::Magnitude(target->position() - pos) < 0.75f) currentWaypoint = next;
}

// Reads angleDifference, so FollowWaypoints must compute that first. EBrake is copied back too,
// which is how the AI comes to brake.
void CarController::CheckReverseState() {
  CarDriving::ReverseState s{isReversing, reverseTimer, forwardTimer, EBrake};
  CarDriving::CheckReverseState(angleDifference, scene().deltaTime(), reverseDelay, forwardDelay, s);
  isReversing = s.isReversing;
  reverseTimer = s.reverseTimer;
  forwardTimer = s.forwardTimer;
  EBrake = s.EBrake;
}

bool CarController::DestroyFromDistance() {
  // A scene without a spawner is searched again only now and then, not by every car every frame.
  if (!spawner && scene().time() >= nextSpawnerSearch_) {
    spawner = scene().FindObjectOfType<world::NPCSpawner>();
    nextSpawnerSearch_ = scene().time() + kSpawnerSearchInterval;
  }
  if (!spawner) return false;  // no spawner, no camera box to leave
  if (world::NPCSpawner::IsWaypointInBox(transform().position(), spawner->camPos, spawner->yellowBoxSize))
    return false;
  // A refused destroy reports false, so the car drives on and tries again next frame.
  if (!net::Client::For(client()).destroy(&gameObject())) return false;
  return true;
}

// Presetting both references spares the scene searches in Start and DestroyFromDistance. The
// registry is also the list OnDisable takes the car out of.
void CarController::BecomeTraffic(world::NPCSpawner& by, world::CarNPCManager& registry) {
  spawner = &by;
  isFollowingWaypoints = true;
  npcControlled = true;
  carNPCManager = &registry;
}

void CarController::ToggleFollowWaypoints(bool enable) {
  isFollowingWaypoints = enable;
  // The car may have been driven far from its old waypoint, so the closest one is taken again.
  // EnableIsFollowWaypoints sets the flag without this.
  if (enable && waypointManager) currentWaypoint = waypointManager->FindClosestWaypoint(transform().position()).first;
}

void CarController::InstButtons() {
  struct Hold {
    engine::Button* button;
    bool CarController::*held;
  } holds[] = {{turnLeftBtn.get(), &CarController::_isTurnLeftPressed},
               {turnRightBtn.get(), &CarController::_isTurnRightPressed},
               {gasBtn.get(), &CarController::_isGasPressed},
               {backBtn.get(), &CarController::_isBackPressed},
               {breakBtn.get(), &CarController::_isBreakPressed}};
  for (const Hold& h : holds) {
    if (!h.button) continue;
    // Drops earlier listeners first, so a repeated call doesn't stack them or leave another car
    // reacting to the same button.
    UtilityMethods::ClearListeners(h.button);
    // The listeners outlive the loop and the holds array, so they capture this copy by value.
    bool CarController::*held = h.held;
    UtilityMethods::AddHoldListener(h.button, *this, [this, held] { this->*held = true; },
                                    [this, held] { this->*held = false; });
  }
}

// Occupants are children of the seat transforms, so the child counts are the head counts. Init
// then works the geometry out again.
void CarController::UpdatePassagierCount() {
  driverCount = driver ? driver->childCount() : 0;
  passengerCount = passenger ? passenger->childCount() : 0;
  Init();
}

}  // namespace gameplay
