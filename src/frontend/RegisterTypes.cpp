#include "frontend/RegisterTypes.h"

#include "frontend/ConsoleLogger.h"
#include "frontend/FPSCounter.h"
#include "frontend/MainThreadDispatcher.h"
#include "platform/engine/Content.h"

namespace frontend {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<MainThreadDispatcher>("MainThreadDispatcher");
  r.Register<ConsoleLogger>("ConsoleLogger");
  r.Register<FPSCounter>("FPSCounter");
}

}  // namespace frontend
