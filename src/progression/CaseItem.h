#pragma once
#include <functional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"

namespace progression {

// One case tile of the menu's grids: a description, a picture and the button that opens it.
class CaseItem : public engine::Component {
 public:
  engine::Ref<engine::Text> caseTitle;  // the template's caption; code leaves it
  engine::Ref<engine::Text> caseDescription;
  engine::Ref<engine::Image> caseIcon;
  engine::Ref<engine::Button> openButton;
  engine::Ref<engine::GameObject> loadingObj;

  // The title is not shown. The action becomes the button's only code-added listener.
  void Setup(const std::string& title, const std::string& description, engine::SpritePtr icon,
             std::function<void()> onOpenAction);

  static void Fields(engine::FieldTable<CaseItem>& t);
};

}  // namespace progression
