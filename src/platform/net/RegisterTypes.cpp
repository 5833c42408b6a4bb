/*
 * Registers the two network view components with the engine's global component registry, each
 * under its class name.
 */
#include "platform/net/RegisterTypes.h"

#include "platform/engine/Content.h"
#include "platform/net/NetTransformView.h"
#include "platform/net/NetView.h"

namespace net {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<NetView>("NetView");
  r.Register<NetTransformView>("NetTransformView");
}

}  // namespace net
