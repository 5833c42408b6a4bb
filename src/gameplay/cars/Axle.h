#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"

namespace gameplay {

class Tire;

// A pair of wheels: the children "TireLeft" and "TireRight".
class Axle : public engine::Component {
 public:
  float DistanceToCG = 0;
  float WeightRatio = 0;
  float SlipAngle = 0;  // radians
  engine::PartRef<Tire> TireLeft, TireRight;

  // The mean of the two tyres' sideways force and drive torque, and the sum of their yaw terms.
  float FrictionForce() const;
  float Torque() const;
  float AngularVelocity() const;

  // Resting loads from the body's mass and this axle's share of the wheel base.
  void Init(float mass, float gravityY, float wheelBase);

  void Awake() override;
  // Looks the tyres up again (a template built without running Awake, the rig).
  void FindTires();

  static void Fields(engine::FieldTable<Axle>& t);
};

}  // namespace gameplay
