#include "progression/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "progression/CaseItem.h"
#include "progression/CaseManager.h"
#include "progression/LevelItemUI.h"
#include "progression/PlayerLevelManager.h"

namespace progression {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<CaseItem>("CaseItem");
  r.Register<CaseManager>("CaseManager");
  r.Register<LevelItemUI>("LevelItemUI");
  r.Register<PlayerLevelManager>("PlayerLevelManager");
}

}  // namespace progression
