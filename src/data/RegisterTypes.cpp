/*
 * Ties the type names used in content files to this library's classes, through one global registry
 * for data assets and one for components. It has to run before content that names these types is
 * read.
 */
#include "data/RegisterTypes.h"

#include "data/CarDataSO.h"
#include "data/CloudDataManager.h"
#include "data/GraffitiData.h"
#include "data/RadioStationSO.h"
#include "data/NotificationManager.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Content.h"
#include "platform/engine/DataAsset.h"

namespace data {

void RegisterTypes() {
  auto& assets = engine::DataAssetRegistry::Global();
  // The quoted text is what content refers to, so it must stay the same even if the class is
  // renamed.
  assets.Register<PlayerData>("PlayerData");
  assets.Register<CarDataSO>("CarDataSO");
  assets.Register<CarSO>("CarSO");
  assets.Register<WeaponDataSO>("WeaponDataSO");
  assets.Register<WeaponSO>("WeaponSO");
  assets.Register<GraffitiData>("GraffitiData");
  assets.Register<RadioStationSO>("RadioStationSO");

  auto& components = engine::ComponentRegistry::Global();
  components.Register<NotificationManager>("NotificationManager");
  components.Register<CloudDataManager>("CloudDataManager");
}

}  // namespace data
