#pragma once
// What the menu's account chain starts of the progression screens, which live
// in a layer above: the level list and the two loot-case grids. A scene
// component of that layer implements these; the chain finds it in the scene.
#include "platform/backend/Auth.h"
#include "platform/backend/Database.h"
#include "platform/engine/Routine.h"

namespace frontend {

class LevelList {
 public:
  virtual ~LevelList() = default;
  backend::Auth* auth = nullptr;
  backend::DatabaseReference dbReference;
  virtual engine::Routine GenerateLevelItems() = 0;
};

class CaseGrids {
 public:
  virtual ~CaseGrids() = default;
  virtual engine::Routine LoadDataAndGenerateWeaponCases() = 0;
  virtual engine::Routine LoadDataAndGenerateCarTuningCases() = 0;
};

}  // namespace frontend
