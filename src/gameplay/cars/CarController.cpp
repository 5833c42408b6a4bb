/*
 * Moves a car that hovers over the ground and is driven by a tyre model in the horizontal plane.
 * ModelStart derives the geometry and loads; after that each FixedUpdate first casts rays down to
 * find the ground and hold the body up, then lets the tyre forces change its velocity.
 * HeadingAngle, in radians, is the direction the model works from, and UpdateHeading turns the
 * body to match it. Only the owner's client simulates the body; on the others it is kinematic and
 * just the ground check and shadow run.
 */
#include "gameplay/cars/CarController.h"

#include <cfloat>
#include <cmath>

#include "gameplay/MatchHost.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/CarDamage.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/RadioController.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetView.h"
#include "platform/physics/PhysicsWorld.h"
#include "world/CarNPCManager.h"
#include "world/NPCSpawner.h"
#include "world/Waypoint.h"
#include "world/WaypointManager.h"

namespace gameplay {

using engine::Vec3;

void CarController::Fields(engine::FieldTable<CarController>& t) {
  CarModel::ModelFields(t);
  t.field("AxleFrontDistanceToCG", &CarController::AxleFrontDistanceToCG)
      .field("AxleRearDistanceToCG", &CarController::AxleRearDistanceToCG)
      .custom("TrackWidthDist", NonZeroField<CarController>(&CarController::TrackWidthDist))
      .field("forceTorque", &CarController::forceTorque)
      .field("hoverHeight", &CarController::hoverHeight)
      .field("maxDistance", &CarController::maxDistance)
      .field("raycastPoint", &CarController::raycastPoint)
      .field("rayLevitationLayer", &CarController::rayLevitationLayer)
      .field("shadowSprite", &CarController::shadowSprite)
      .field("CenterOfGravity", &CarController::CenterOfGravity)
      .field("_rigidbody", &CarController::_rigidbody)
      .field("IsPlayerControlled", &CarController::IsPlayerControlled)
      .field("isFollowingWaypoints", &CarController::isFollowingWaypoints)
      .field("npcControlled", &CarController::npcControlled)
      .field("driver", &CarController::driver)
      .field("passenger", &CarController::passenger)
      .field("maxPassengerCount", &CarController::maxPassengerCount)
      .field("reverseDelay", &CarController::reverseDelay)
      .field("forwardDelay", &CarController::forwardDelay)
      .field("arr", &CarController::arr)
      .field("health", &CarController::health)
      .field("maxHealth", &CarController::maxHealth)
      .field("carDamage", &CarController::carDamage)
      .field("carSO", &CarController::carSO)
      .field("spriteDetailCar", &CarController::spriteDetailCar)
      .field("audioSource", &CarController::audioSource)
      .field("radioController", &CarController::radioController)
      .field("destroyWindowSound", &CarController::destroyWindowSound)
      .field("smokeParticleSystem", &CarController::smokeParticleSystem)
      .field("exhaust", &CarController::exhaust)
      .field("explosionPref", &CarController::explosionPref)
      .field("sprayPref", &CarController::sprayPref)
      .field("window", &CarController::window)
      .field("pointSpawn", &CarController::pointSpawn)
      .field("getInCarSpriteChar", &CarController::getInCarSpriteChar);
}

bool CarController::isOwner() const { return view_ && view_->isMine(); }

float CarController::SpeedKilometersPerHour() const {
  // From metres per second: 10 becomes 36.
  return _rigidbody ? _rigidbody->speed() * 18.0f / 5.0f : 0.0f;
}

// Heading 0 points along +x and a quarter turn along +z.
Vec3 CarController::NoseOf(float heading) { return Vec3(std::cos(heading), 0.0f, std::sin(heading)); }

// The 90 degrees about x lay the sprite flat, and the heading becomes its roll: a heading of 90
// degrees gives roll 0.
engine::Quat CarController::BodyRotation(float heading) {
  return engine::Euler(90.0f, 0.0f, heading * engine::kRad2Deg - 90.0f);
}

void CarController::Awake() {
  if (!radioController) radioController = GetComponentInChildren<RadioController>(true);
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("CarController '{0}' has no NetView", name());
    // Without a view no RPCs are registered, and FixedUpdate does nothing for this car.
    return;
  }
  RegisterRpcs();
}

// ---- model ------------------------------------------------------------------------

void CarController::Init() {
  AbsoluteVelocity = 0;
  Velocity = Vec3(0.0f);
  if (AxleFront) AxleFront->DistanceToCG = AxleFrontDistanceToCG * AxleDistanceCorrection;
  if (AxleRear) AxleRear->DistanceToCG = AxleRearDistanceToCG * AxleDistanceCorrection;
  // Needs both axle distances, so it comes after they are set; a missing axle adds 0.
  WheelBase = (AxleFront ? AxleFront->DistanceToCG : 0.0f) + (AxleRear ? AxleRear->DistanceToCG : 0.0f);
  Inertia = (_rigidbody ? _rigidbody->mass() : 1.0f) * InertiaScale;
  float yaw = transform().eulerAngles().y;
  // Yaw and heading run in opposite directions: yaw 0 is a heading of 90 degrees, yaw 90 a heading
  // of 0.
  HeadingAngle = (90.0f - yaw) * engine::kDeg2Rad;
}

void CarController::ModelStart() {
  // Comes first because the axles divide by the WheelBase it works out.
  Init();
  float mass = _rigidbody ? _rigidbody->mass() : 1.0f;
  if (AxleFront) AxleFront->Init(mass, physics::kGravityY, WheelBase);
  if (AxleRear) AxleRear->Init(mass, physics::kGravityY, WheelBase);
  TrackWidth = TrackWidthDist;
  // CarPhysic checks this flag: a car with unusable geometry still hovers but gets no tyre forces.
  modelOk_ = ModelUsable();
}

bool CarController::ModelUsable() const {
  const char* why = GeometryProblem();
  if (!why) return true;
  engine::LogError("Car '{0}': no tyre model, {1}", name(), why);
  return false;
}

void CarController::RotateWheels(float steer) {
  steer = SteeringAssist(steer);
  // The input is smoothed over the frame time before it is cut down for speed. The result scales
  // MaxSteerAngle, which is in radians: 0.4 of 0.75 is 0.3, or about 17 degrees at the wheels.
  float d = SpeedAdjustedSteering(SmoothSteering(steer, scene().deltaTime()));
  SteerDirection = d;
  SteerAngle = MaxSteerAngle * d;
  engine::Quat turn = engine::Euler(0.0f, 0.0f, SteerAngle * 57.29578f);
  if (AxleFront) {
    if (AxleFront->TireLeft) AxleFront->TireLeft->transform().SetLocalRotation(turn);
    if (AxleFront->TireRight) AxleFront->TireRight->transform().SetLocalRotation(turn);
  }
}

void CarController::CenterOfGravityPoint() {
  if (!CenterOfGravity || !HasParts()) return;
  Vec3 p(0.0f);
  // At an acceleration of 1 or less the target stays at the origin, so the marker drifts back to
  // the centre.
  if (engine::Magnitude(LocalAcceleration) > 1.0f) {
    // The car's tyres lie in its sprite plane: their local x and y only.
    Tire* tires[4];
    Tires(tires);
    Vec3 at[4];
    for (int i = 0; i < 4; ++i) {
      Vec3 lp = tires[i]->transform().localPosition();
      at[i] = Vec3(lp.x, lp.y, 0.0f);
    }
    p = LoadedTyresPoint(at);
  }
  engine::Transform& m = CenterOfGravity->transform();
  Vec3 lp = m.localPosition();
  // Each call covers a tenth of the remaining way: towards 0.5 the marker goes from 0 to 0.05,
  // then 0.095.
  m.SetLocalPosition(Vec3(lp.x + (p.x - lp.x) * 0.1f, lp.y + (p.y - lp.y) * 0.1f, 0.0f));
}

// One step of the model: turns the world velocity into the car's frame, asks TireForces for the
// forces there, turns the resulting acceleration back and adds it to the velocity. The vertical
// speed passes through unchanged.
Vec3 CarController::CarPhysicStep(Vec3 bodyVelocity, float mass, float gravityY, float fixedTime) {
  Velocity = bodyVelocity;
  float c = std::cos(HeadingAngle), s = std::sin(HeadingAngle);
  // With the nose along +z, a velocity of 10 along +z is 10 forward and 0 sideways; with the nose
  // along +x it is 0 forward and 10 sideways.
  LocalVelocity.x = c * Velocity.x + s * Velocity.z;
  LocalVelocity.z = c * Velocity.z - s * Velocity.x;

  TireStepInput in;
  in.forward = LocalVelocity.x;
  in.sideways = LocalVelocity.z;
  // Still the acceleration of the previous step; it is overwritten only after TireForces has used
  // it.
  in.accelForward = LocalAcceleration.x;
  in.accelSide = LocalAcceleration.z;
  in.bodySpeed = engine::Magnitude(bodyVelocity);
  in.mass = mass;
  in.gravityY = gravityY;
  TireStepResult r = TireForces(in);

  if (Throttle == 0.0f) {
    // Coasting drag is per step and not scaled by time: 50 steps leave about 78 % of the speed.
    Velocity.x *= 0.995f;
    Velocity.z *= 0.995f;
  }
  LocalAcceleration.x = r.forwardForce / mass;
  LocalAcceleration.z = r.sideForce / mass;
  Acceleration.x = c * LocalAcceleration.x - s * LocalAcceleration.z;
  Acceleration.z = s * LocalAcceleration.x + c * LocalAcceleration.z;
  Velocity.x += Acceleration.x * fixedTime;
  Velocity.z += Acceleration.z * fixedTime;
  AbsoluteVelocity = engine::Magnitude(Velocity);

  float torque = r.yawTorque;
  // Held: no throttle and not rolling forward stops the car dead.
  if (dotForward < 0.1f && activeThrottle == 0.0f) {
    AbsoluteVelocity = 0;
    AngularVelocity = 0;
    Velocity.x = Velocity.z = 0;
    Acceleration.x = Acceleration.z = 0;
    // Cleared too, because the next step feeds it to TireForces.
    LocalAcceleration.x = LocalAcceleration.z = 0;
    torque = 0;
  }
  // Runs even when the car is held, then with zero torque. The speed passed is the one the step
  // began with.
  YawRateStep(torque, in.bodySpeed, fixedTime);
  return Velocity;
}

void CarController::CarPhysic() {
  // `_isGround` comes from LevitationCar, which must therefore run earlier in the same step.
  if (!_isGround || !modelOk_ || !_rigidbody || !HasParts()) return;
  physics::Rigidbody& rb = *_rigidbody;
  rb.SetVelocity(CarPhysicStep(rb.velocity(), rb.mass(), physics::kGravityY, scene().deltaTime()));
}

void CarController::UpdateHeading(float frameTime) {
  float spin = _rigidbody ? _rigidbody->angularVelocity().y : 0.0f;
  // Spin from impacts turns the heading once per frame, not scaled by time.
  HeadingAngle += AngularVelocity * 0.5f * frameTime - forceTorque * spin / 400.0f;
  if (_rigidbody) _rigidbody->MoveRotation(BodyRotation(HeadingAngle));
}

float CarController::HoverAcceleration(float hitY, float bodyY) const {
  // The push grows as the body nears the ground: 0.5 above it gives twice hoverHeight. The cap of
  // 50 applies below 0.02 and also takes in the infinity from equal heights.
  return hoverHeight * std::min(std::fabs(1.0f / (hitY - bodyY)), 50.0f);
}

void CarController::TransformShadow(Vec3 shift) {
  if (shadowSprite) shadowSprite->transform().SetPosition(transform().position() + shift);
}

// The nearest hit of all the ray points stands for the whole car. It sets the ground flag and the
// shadow on every client, then lifts the body where it is simulated.
void CarController::LevitationCar() {
  closestDistance = FLT_MAX;
  physics::PhysicsWorld& world = physics::PhysicsWorld::Of(scene());
  physics::QueryFilter filter;
  filter.layerMask = rayLevitationLayer.value;
  filter.triggers = physics::QueryTriggers::Ignore;
  bool any = false;
  float hitY = 0;
  for (auto& origin : raycastPoint) {
    if (!origin) continue;
    physics::RaycastHit hit;
    if (!world.Raycast(origin->position(), Vec3(0.0f, -1.0f, 0.0f), hit, maxDistance, filter)) continue;
    if (hit.distance < closestDistance) {
      closestDistance = hit.distance;
      hitY = hit.point.y;
      any = true;
    }
  }
  // With no hit the distance is still FLT_MAX, so the car counts as airborne.
  _isGround = closestDistance < 0.25f;
  // The shadow drops by the measured distance less 0.02: at 0.3 it sits 0.28 below the car's
  // position. With nothing below, it stays at the car.
  TransformShadow(Vec3(-0.05f, 0.02f - (any ? closestDistance : 0.0f), 0.05f));
  // Copies of other owners' cars are posed by the transform sync: no force there.
  if (!any || !_rigidbody || _rigidbody->isKinematic()) return;
  physics::Rigidbody& rb = *_rigidbody;
  Vec3 bodyPos = transform().position();
  rb.AddForce(Vec3(0.0f, HoverAcceleration(hitY, bodyPos.y), 0.0f), physics::ForceMode::Acceleration);
  engine::Quat q = transform().rotation();
  Vec3 local = glm::inverse(q) * rb.velocity();
  // The body lies flat, so its local z is the vertical: taking off a tenth each step damps the
  // bouncing of the hover force.
  local.z *= 0.9f;
  rb.SetVelocity(q * local);
}

void CarController::FixedUpdate() {
  if (!view_) return;
  // Only the owner simulates the body; a hand-over flips it on both sides.
  if (_rigidbody && _rigidbody->isKinematic() == isOwner()) _rigidbody->SetIsKinematic(!isOwner());
  LevitationCar();
  // A car with neither a player nor waypoints hovers but gets no tyre forces.
  if (isOwner() && (IsPlayerControlled || isFollowingWaypoints)) CarPhysic();
}

}  // namespace gameplay
