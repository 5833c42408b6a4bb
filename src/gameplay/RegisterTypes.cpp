#include "gameplay/RegisterTypes.h"

#include "gameplay/cars/Axle.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/cars/CarDamage.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/Tire.h"
#include "gameplay/player/AnimEventParent.h"
#include "gameplay/player/CameraController.h"
#include "gameplay/player/DamageVignette.h"
#include "gameplay/player/HeadLookAt.h"
#include "gameplay/player/MapCameraMovement.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Content.h"

namespace gameplay {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<PlayerController>("PlayerController");
  r.Register<AnimEventParent>("AnimEventParent");
  r.Register<CameraController>("CameraController");
  r.Register<MapCameraMovement>("MapCameraMovement");
  r.Register<DamageVignette>("DamageVignette");
  r.Register<HeadLookAt>("HeadLookAt");
  r.Register<CarDamage>("CarDamage");
  r.Register<CarController>("CarController");
  r.Register<Engine>("Engine");
  r.Register<Axle>("Axle");
  r.Register<Tire>("Tire");
}

}  // namespace gameplay
