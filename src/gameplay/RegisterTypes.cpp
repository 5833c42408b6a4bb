/*
 * Ties the type names used in content to the C++ classes they stand for. Components go into one
 * global registry and the data asset into another, so a name is looked up according to the kind of
 * thing being loaded. RegisterTypes has to run before content that uses these names is loaded.
 */
#include "gameplay/RegisterTypes.h"

#include "gameplay/cars/Axle.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/cars/RadioController.h"
#include "gameplay/ArrowIndicatorQuest.h"
#include "gameplay/cars/CarDamage.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/TestCarController.h"
#include "gameplay/cars/Tire.h"
#include "gameplay/pedestrians/NM_Link_Placer.h"
#include "gameplay/pedestrians/NPCAnimEventParent.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/pedestrians/NPCPoolManager.h"
#include "gameplay/pedestrians/PhrasesSO.h"
#include "gameplay/player/AnimEventParent.h"
#include "gameplay/player/CameraController.h"
#include "gameplay/player/DamageVignette.h"
#include "gameplay/player/GiftsAnchor.h"
#include "gameplay/player/HeadLookAt.h"
#include "gameplay/player/MapCameraMovement.h"
#include "gameplay/player/PlayerController.h"
#include "gameplay/player/Rocket.h"
#include "platform/engine/Content.h"
#include "platform/engine/DataAsset.h"
#include "platform/services/DecalProjector.h"

namespace gameplay {

// The string is the key and is independent of the class name: a class can be renamed freely, but
// changing its string cuts off the content that uses it. A new component needs its own line here
// before content can name it.
void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<PlayerController>("PlayerController");
  r.Register<GiftsAnchor>("GiftsAnchor");
  r.Register<Rocket>("Rocket");
  r.Register<services::DecalProjector>("DecalProjector");
  r.Register<AnimEventParent>("AnimEventParent");
  r.Register<CameraController>("CameraController");
  r.Register<MapCameraMovement>("MapCameraMovement");
  r.Register<DamageVignette>("DamageVignette");
  r.Register<HeadLookAt>("HeadLookAt");
  r.Register<CarDamage>("CarDamage");
  r.Register<ArrowIndicatorQuest>("ArrowIndicatorQuest");
  r.Register<CarController>("CarController");
  r.Register<RadioController>("RadioController");
  r.Register<Engine>("Engine");
  r.Register<Axle>("Axle");
  r.Register<Tire>("Tire");
  r.Register<TestCarController>("TestCarController");
  r.Register<NPCController>("NPCController");
  r.Register<NPCAnimEventParent>("NPCAnimEventParent");
  r.Register<NPCPoolManager>("NPCPoolManager");
  // The key leaves out the nested namespace, so content uses the bare name.
  r.Register<VelmoraTool::NM_Link_Placer>("NM_Link_Placer");
  // PhrasesSO is data and not a part of a game object, hence the separate registry.
  engine::DataAssetRegistry::Global().Register<PhrasesSO>("PhrasesSO");
}

}  // namespace gameplay
