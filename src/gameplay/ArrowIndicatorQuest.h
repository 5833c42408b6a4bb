#pragma once
// Stand-in for the quest arrow: an object under the local character that
// points at a target. It keeps its target and icon; nothing draws it yet.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Transform.h"

namespace gameplay {

class ArrowIndicatorQuest : public engine::Component {
 public:
  engine::Ref<engine::Transform> target;
  int iconNumber = 0;  // 1: another player, 2: the player's own car

  static void Fields(engine::FieldTable<ArrowIndicatorQuest>& t) { t.field("iconNumber", &ArrowIndicatorQuest::iconNumber); }
};

}  // namespace gameplay
