/*
 * Describes an authored link to the engine's field table and turns it into the world-space data
 * that a mesh build takes.
 */
#include "platform/nav/NavMeshLink.h"

#include "platform/engine/GameObject.h"

namespace nav {

void NavMeshLink::Fields(engine::FieldTable<NavMeshLink>& t) {
  t.field("startPoint", &NavMeshLink::startPoint)
      .field("endPoint", &NavMeshLink::endPoint)
      .field("width", &NavMeshLink::width)
      .field("costModifier", &NavMeshLink::costModifier)
      .field("bidirectional", &NavMeshLink::bidirectional)
      .field("autoUpdatePosition", &NavMeshLink::autoUpdatePosition)
      .field("area", &NavMeshLink::area)
      .field("agentTypeID", &NavMeshLink::agentTypeID);
}

OffMeshLinkData NavMeshLink::WorldData() const {
  OffMeshLinkData d;
  // The ends go through the object's whole transform, so they follow it when it moves, turns or
  // scales; width is passed on unscaled. The result is a snapshot, so later changes need another
  // call.
  d.start = transform().TransformPoint(startPoint);
  d.end = transform().TransformPoint(endPoint);
  d.width = width;
  d.bidirectional = bidirectional;
  d.costModifier = costModifier;
  d.area = area;
  d.name = gameObject().name();
  return d;
}

}  // namespace nav
