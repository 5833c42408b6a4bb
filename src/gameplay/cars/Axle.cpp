/*
 * Combines the values of an axle's two tyres and hands each its resting load. A missing tyre
 * counts as zero in the sums. Init reads DistanceToCG, so the car must set that before calling it.
 */
#include "gameplay/cars/Axle.h"

#include "gameplay/cars/Tire.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace gameplay {

// The tyres are found by their children's names, not authored.
void Axle::Fields(engine::FieldTable<Axle>&) {}

float Axle::FrictionForce() const {
  // Halved even with one tyre: a lone tyre at 400 gives 200.
  return ((TireLeft ? TireLeft->FrictionForce : 0.0f) + (TireRight ? TireRight->FrictionForce : 0.0f)) * 0.5f;
}

float Axle::Torque() const {
  return ((TireLeft ? TireLeft->Torque : 0.0f) + (TireRight ? TireRight->Torque : 0.0f)) * 0.5f;
}

float Axle::AngularVelocity() const {
  return (TireLeft ? TireLeft->AngularVelocity : 0.0f) + (TireRight ? TireRight->AngularVelocity : 0.0f);
}

void Axle::Init(float mass, float gravityY, float wheelBase) {
  WeightRatio = wheelBase != 0.0f ? DistanceToCG / wheelBase : 0.0f;
  // Downward gravity is negative, so the minus makes the load positive: mass 1000, gravity -10 and
  // 1.5 of a 3.0 wheel base give 5000.
  float w = -(mass * WeightRatio * gravityY);
  if (TireLeft) TireLeft->RestingWeight = w;
  if (TireRight) TireRight->RestingWeight = w;
}

void Axle::Awake() { FindTires(); }

void Axle::FindTires() {
  if (!TireLeft)
    if (engine::Transform* c = transform().Find("TireLeft")) TireLeft = c->gameObject().GetComponent<Tire>();
  if (!TireRight)
    if (engine::Transform* c = transform().Find("TireRight")) TireRight = c->gameObject().GetComponent<Tire>();
}

}  // namespace gameplay
