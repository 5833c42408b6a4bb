#include "gameplay/cars/CarController.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"

namespace gameplay {

void CarController::Start() {
  ModelStart();
  hasStarted = isOwner();
}

void CarController::OnEnable() {
  if (hasStarted) ModelStart();
}

void CarController::OnDisable() {}

void CarController::Update() { FrameStep(); }

void CarController::FrameStep() {}

float CarController::SteeringAssist(float steer) { return steer; }

void CarController::UpdatePassagierCount() {
  driverCount = driver ? driver->childCount() : 0;
  passengerCount = passenger ? passenger->childCount() : 0;
  Init();
}

}  // namespace gameplay
