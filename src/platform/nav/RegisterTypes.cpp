/*
 * Enters the surface, link and agent components in the global component registry, each under the
 * same name as its class.
 */
#include "platform/nav/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/nav/NavMeshLink.h"
#include "platform/nav/NavMeshSurface.h"

namespace nav {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<NavMeshSurface>("NavMeshSurface");
  r.Register<NavMeshLink>("NavMeshLink");
  r.Register<NavMeshAgent>("NavMeshAgent");
}

}  // namespace nav
