#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/nav/NavTypes.h"

namespace nav {

// An off-mesh connection authored as an object: its ends are in the object's local space.
class NavMeshLink : public engine::Component {
 public:
  Vec3 startPoint{0.0f, 0.0f, -2.5f};
  Vec3 endPoint{0.0f, 0.0f, 2.5f};
  float width = 1.0f;
  float costModifier = -1.0f;
  bool bidirectional = true;
  bool autoUpdatePosition = false;  // kept; the mesh is not rebuilt when a link moves
  int area = kWalkableArea;
  int agentTypeID = 0;

  OffMeshLinkData WorldData() const;

  static void Fields(engine::FieldTable<NavMeshLink>& t);
};

}  // namespace nav
