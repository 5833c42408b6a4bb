#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace gameplay {

// One wheel, a child of its axle. The owner's physics step writes the loads and
// forces; only the radius is authored.
class Tire : public engine::Component {
 public:
  float RestingWeight = 0;
  float ActiveWeight = 0;
  float Grip = 0;
  float FrictionForce = 0;
  float AngularVelocity = 0;
  float Torque = 0;
  float Radius = 0.5f;

  void SetTrailActive(bool) {}

  static void Fields(engine::FieldTable<Tire>& t);
};

}  // namespace gameplay
