/*
 * Enters this library's seven components in the engine's global registry under their class names,
 * so it has to run before content that refers to them by name is loaded; a new component needs its
 * own line here.
 */
#include "progression/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "progression/CaseItem.h"
#include "progression/CaseManager.h"
#include "progression/Garage.h"
#include "progression/LevelItemUI.h"
#include "progression/Paint.h"
#include "progression/PlayerLevelManager.h"
#include "progression/Wardrobe.h"

namespace progression {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<CaseItem>("CaseItem");
  r.Register<CaseManager>("CaseManager");
  r.Register<LevelItemUI>("LevelItemUI");
  r.Register<PlayerLevelManager>("PlayerLevelManager");
  r.Register<Garage>("Garage");
  r.Register<Wardrobe>("Wardrobe");
  r.Register<Paint>("Paint");
}

}  // namespace progression
