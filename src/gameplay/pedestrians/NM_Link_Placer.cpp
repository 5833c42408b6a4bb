/*
 * Loads the link settings, uses the object's own transform when no parent is set, and switches
 * link mode on or off.
 */
#include "gameplay/pedestrians/NM_Link_Placer.h"

#include "platform/engine/GameObject.h"

namespace VelmoraTool {

void NM_Link_Placer::Fields(engine::FieldTable<NM_Link_Placer>& t) {
  t.field("createLinkMode", &NM_Link_Placer::createLinkMode)
      .field("navmeshLinkPrefab", &NM_Link_Placer::navmeshLinkPrefab)
      .field("parent", &NM_Link_Placer::parent)
      .field("width", &NM_Link_Placer::width)
      .field("costModifier", &NM_Link_Placer::costModifier)
      .field("bidirectional", &NM_Link_Placer::bidirectional)
      .field("autoUpdatePosition", &NM_Link_Placer::autoUpdatePosition)
      .field("agentTypeID", &NM_Link_Placer::agentTypeID)
      .field("AreaTypeID", &NM_Link_Placer::AreaTypeID);
}

void NM_Link_Placer::Awake() {
  if (!parent) parent = &transform();
}

void NM_Link_Placer::ToggleCreateLinkMode() {
  createLinkMode = !createLinkMode;
  // A start point left from the earlier mode must not carry over into the next one.
  startPos = engine::Vec3(0.0f);
}

void NM_Link_Placer::SetCreateLinkMode(bool value) {
  createLinkMode = value;
  // Cleared even when value equals the current mode.
  startPos = engine::Vec3(0.0f);
}

}  // namespace VelmoraTool
