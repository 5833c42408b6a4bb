#include "progression/CaseItem.h"

namespace progression {

void CaseItem::Setup(const std::string& title, const std::string& description, engine::SpritePtr icon,
                     std::function<void()> onOpenAction) {
  if (caseDescription) caseDescription->SetText(description);
  if (caseIcon) caseIcon->sprite = std::move(icon);
  if (!openButton) return;
  openButton->onClick.RemoveAllListeners();
  // Bound to the tile: a tap reaching a tile that is going does nothing.
  openButton->onClick.AddListener(*this, std::move(onOpenAction));
}

void CaseItem::Fields(engine::FieldTable<CaseItem>& t) {
  t.field("caseTitle", &CaseItem::caseTitle)
      .field("caseDescription", &CaseItem::caseDescription)
      .field("caseIcon", &CaseItem::caseIcon)
      .field("openButton", &CaseItem::openButton)
      .field("loadingObj", &CaseItem::loadingObj);
}

}  // namespace progression
