/*
 * Drives one rigid body from keyboard input through the shared tyre model. Awake finds the tyres
 * and measures the axles, then Start initialises the axles with that wheel base and sets
 * physicsOn_, which gates FixedUpdate. Frame updates set throttle, brakes, steering and gear,
 * while the physics step feeds body-local speeds to TireForces and writes velocity and rotation
 * back to the body. LocalAcceleration survives between steps and feeds both the next tyre step and
 * the centre-of-gravity marker.
 */
#include "gameplay/cars/TestCarController.h"

#include <cmath>

#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

using engine::Vec2;
using engine::Vec3;

namespace {
// The model works on the ground plane: world z becomes the second component, and PhysicsStep puts
// it back as z.
Vec2 Flat(Vec3 v) { return Vec2(v.x, v.z); }
}  // namespace

void TestCarController::Fields(engine::FieldTable<TestCarController>& t) {
  CarModel::ModelFields(t);
  t.field("IsPlayerControlled", &TestCarController::IsPlayerControlled)
      .field("CenterOfGravity", &TestCarController::CenterOfGravity);
}

void TestCarController::Awake() {
  body = GetComponent<physics::Rigidbody>();
  if (AxleFront) AxleFront->FindTires();
  if (AxleRear) AxleRear->FindTires();
  Init();
}

void TestCarController::Init() {
  // Without a marker object the car's own position serves as the centre of gravity.
  Vec3 cg = CenterOfGravity ? CenterOfGravity->transform().position() : transform().position();
  if (AxleFront) {
    distance1 = engine::Distance(cg, AxleFront->transform().position());
    AxleFront->DistanceToCG = distance1 * AxleDistanceCorrection;
  }
  if (AxleRear) {
    distance2 = engine::Distance(cg, AxleRear->transform().position());
    AxleRear->DistanceToCG = distance2 * AxleDistanceCorrection;
  }
  // A missing axle adds 0. Distances of 1.2 and 1.4 with a correction of 1 give 2.6, which Start
  // then hands to both axles, so Init has to run first.
  WheelBase = (AxleFront ? AxleFront->DistanceToCG : 0.0f) + (AxleRear ? AxleRear->DistanceToCG : 0.0f);
  Inertia = (body ? body->mass() : 1.0f) * InertiaScale;
  if (body) body->MoveRotation(transform().rotation());
  HeadingAngle = HeadingOf(transform().forward());
}

void TestCarController::Start() {
  float mass = body ? body->mass() : 1.0f;
  if (AxleFront) AxleFront->Init(mass, physics::kGravityY, WheelBase);
  if (AxleRear) AxleRear->Init(mass, physics::kGravityY, WheelBase);
  if (AxleRear && AxleRear->TireLeft && AxleRear->TireRight)
    distance3 = engine::Distance(AxleRear->TireLeft->transform().position(), AxleRear->TireRight->transform().position());
  TrackWidth = distance3;
  // Comes last, once the wheel base and track width have their final values.
  physicsOn_ = CheckGeometry();
}

bool TestCarController::CheckGeometry() {
  // The body is tested first; a null reason means that nothing is wrong.
  const char* why = body ? GeometryProblem() : "it has no body";
  if (!why) return true;
  engine::LogError("TestCarController '{0}': physics off, {1}", name(), why);
  return false;
}

void TestCarController::Update() { FrameStep(scene().deltaTime()); }

void TestCarController::FrameStep(float frameTime) {
  if (IsPlayerControlled) {
    const engine::Input& in = client().input();
    // Cleared every frame, so letting go of a key ends its input. Up wins over down, and left over
    // right.
    Throttle = Brake = EBrake = 0;
    if (in.GetKey("up")) Throttle = 1;
    else if (in.GetKey("down")) Throttle = -1;
    if (in.GetKey("space")) EBrake = 1;
    float steer = in.GetKey("left") ? -1.0f : (in.GetKey("right") ? 1.0f : 0.0f);
    if (Engine) {
      if (in.GetKeyDown("a")) Engine->ShiftUp();
      if (in.GetKeyDown("z")) Engine->ShiftDown();
    }
    float d = SpeedAdjustedSteering(SmoothSteering(steer, frameTime, 0.001f));
    SteerDirection = d;
    // SteerAngle is in radians and becomes degrees only for Euler: a maximum of 0.6 at d = 0.5
    // gives 0.3, so the front tyres turn by about -17.2 degrees.
    SteerAngle = MaxSteerAngle * d;
    engine::Quat turn = engine::Euler(0.0f, 0.0f, -SteerAngle * engine::kRad2Deg);
    if (AxleFront && AxleFront->TireLeft) AxleFront->TireLeft->transform().SetLocalRotation(turn);
    if (AxleFront && AxleFront->TireRight) AxleFront->TireRight->transform().SetLocalRotation(turn);
  }
  CenterOfGravityPoint();
  // After a manual shift the box may shift straight back.
  if (Engine && body) Engine->UpdateAutomaticTransmission(body->speed());
}

void TestCarController::CenterOfGravityPoint() {
  if (!CenterOfGravity || !HasParts()) return;
  Vec3 p(0.0f);
  // At an acceleration of 1 or less p stays at the origin, so the marker drifts back to the
  // centre.
  if (glm::length(LocalAcceleration) > 1.0f) {
    // The rig's tyres sit on their axles: each at its own plus its axle's local position.
    Tire* tires[4];
    Tires(tires);
    Vec3 at[4];
    for (int i = 0; i < 4; ++i) {
      const Axle* a = i < 2 ? AxleFront.get() : AxleRear.get();
      at[i] = tires[i]->transform().localPosition() + a->transform().localPosition();
    }
    p = LoadedTyresPoint(at);
  }
  engine::Transform& m = CenterOfGravity->transform();
  Vec3 lp = m.localPosition();
  // Closes a tenth of the gap per call: towards 1 from 0 it goes 0.1, 0.19, 0.271.
  m.SetLocalPosition(lp + (p - lp) * 0.1f);
}

void TestCarController::FixedUpdate() {
  if (physicsOn_) PhysicsStep(scene().deltaTime());
}

void TestCarController::PhysicsStep(float fixedTime) {
  if (!body || !HasParts()) return;
  physics::Rigidbody& rb = *body;
  Vec3 bodyVelocity = rb.velocity();
  Vec3 forward = engine::Forward(rb.rotation());
  Vec3 right = engine::Right(rb.rotation());
  float mass = rb.mass();
  Velocity = Flat(bodyVelocity);
  HeadingAngle = HeadingOf(forward);
  LocalVelocity = Vec2(glm::dot(bodyVelocity, forward), glm::dot(bodyVelocity, right));

  TireStepInput in;
  in.forward = LocalVelocity.x;
  in.sideways = LocalVelocity.y;
  // These are the previous step's accelerations, since this step's forces are not known until
  // TireForces returns.
  in.accelForward = LocalAcceleration.x;
  in.accelSide = LocalAcceleration.y;
  in.bodySpeed = engine::Magnitude(bodyVelocity);
  in.mass = mass;
  in.gravityY = physics::kGravityY;
  in.lateralToRight = false;
  TireStepResult r = TireForces(in);

  // Coasting sheds 0.5% of the speed per step, so 10 becomes 9.95.
  if (Throttle == 0.0f) Velocity *= 0.995f;
  LocalAcceleration = Vec2(r.forwardForce / mass, r.sideForce / mass);
  Acceleration = Flat(forward) * LocalAcceleration.x + Flat(right) * LocalAcceleration.y;
  Velocity += Acceleration * fixedTime;
  AbsoluteVelocity = glm::length(Velocity);

  float torque = r.yawTorque;
  // At rest without throttle the rig stays put, pushed or not.
  if (activeThrottle == 0.0f && AbsoluteVelocity < 0.5f) {
    // The accelerations are cleared along with the speed, otherwise the next tyre step and the
    // marker would still react to a force that no longer moves the car.
    Velocity = Acceleration = LocalAcceleration = Vec2(0.0f);
    AbsoluteVelocity = 0;
    AngularVelocity = 0;
    rb.SetAngularVelocity(Vec3(0.0f));
    torque = 0;
  }
  YawRateStep(torque, in.bodySpeed, fixedTime);
  HeadingAngle += AngularVelocity * fixedTime;
  // Vertical speed passes through unchanged, so falling is left to the physics world.
  rb.SetVelocity(Vec3(Velocity.x, bodyVelocity.y, Velocity.y));
  rb.MoveRotation(engine::Euler(0.0f, HeadingAngle * engine::kRad2Deg, 0.0f));
}

}  // namespace gameplay
