#pragma once
// Scene-authoring aid for navigation links. While the game runs it only keeps its settings.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace VelmoraTool {

class NM_Link_Placer : public engine::Component {
 public:
  bool createLinkMode = false;
  engine::TemplateRef navmeshLinkPrefab;
  engine::Ref<engine::Transform> parent;
  float width = 3;
  int costModifier = -1;
  bool bidirectional = true;
  bool autoUpdatePosition = true;
  int agentTypeID = 0, AreaTypeID = 0;
  engine::Vec3 startPos{0.0f};

  static void Fields(engine::FieldTable<NM_Link_Placer>& t);

  void Awake() override;
  void ToggleCreateLinkMode();
  void SetCreateLinkMode(bool value);
  // No link is created while the game runs.
  engine::GameObject* CreateLink() { return nullptr; }
};

}  // namespace VelmoraTool
