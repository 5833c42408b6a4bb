/*
 * Registers the engine's types and those of whichever libraries the build can find, once per
 * process. Each library's header is probed with __has_include; when found it is included and a
 * HAVE_ macro is set, and RegisterAllTypes() calls that library's function only under the macro.
 * The engine goes first and the rest follow in the order of the probes, from physics to live. A
 * library whose header is not on the include path is left out without an error.
 */
#include "RegisterAll.h"

#include "platform/engine/EngineTypes.h"
// Each library that has authored types offers "<folder>/RegisterTypes.h" with
// a RegisterTypes() in its namespace; the ones present are called in layer order.
#if __has_include("platform/physics/RegisterTypes.h")
#include "platform/physics/RegisterTypes.h"
#define HAVE_PHYSICS 1
#endif
#if __has_include("platform/nav/RegisterTypes.h")
#include "platform/nav/RegisterTypes.h"
#define HAVE_NAV 1
#endif
#if __has_include("platform/net/RegisterTypes.h")
#include "platform/net/RegisterTypes.h"
#define HAVE_NET 1
#endif
#if __has_include("platform/services/RegisterTypes.h")
#include "platform/services/RegisterTypes.h"
#define HAVE_SERVICES 1
#endif
#if __has_include("data/RegisterTypes.h")
#include "data/RegisterTypes.h"
#define HAVE_DATA 1
#endif
#if __has_include("gameplay/RegisterTypes.h")
#include "gameplay/RegisterTypes.h"
#define HAVE_GAMEPLAY 1
#endif
#if __has_include("world/RegisterTypes.h")
#include "world/RegisterTypes.h"
#define HAVE_WORLD 1
#endif
#if __has_include("rooms/RegisterTypes.h")
#include "rooms/RegisterTypes.h"
#define HAVE_ROOMS 1
#endif
#if __has_include("frontend/RegisterTypes.h")
#include "frontend/RegisterTypes.h"
#define HAVE_FRONTEND 1
#endif
#if __has_include("progression/RegisterTypes.h")
#include "progression/RegisterTypes.h"
#define HAVE_PROGRESSION 1
#endif
#if __has_include("live/RegisterTypes.h")
#include "live/RegisterTypes.h"
#define HAVE_LIVE 1
#endif

namespace citygame {

void RegisterAllTypes() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a call made from within a registration returns at once instead of
  // starting over. The flag is a plain bool without a lock, so the first call should finish before
  // other threads call this.
  done = true;
  engine::RegisterEngineTypes();
#ifdef HAVE_PHYSICS
  physics::RegisterTypes();
#endif
#ifdef HAVE_NAV
  nav::RegisterTypes();
#endif
#ifdef HAVE_NET
  net::RegisterTypes();
#endif
#ifdef HAVE_SERVICES
  services::RegisterTypes();
#endif
#ifdef HAVE_DATA
  data::RegisterTypes();
#endif
#ifdef HAVE_GAMEPLAY
  gameplay::RegisterTypes();
#endif
#ifdef HAVE_WORLD
  world::RegisterTypes();
#endif
#ifdef HAVE_ROOMS
  rooms::RegisterTypes();
#endif
#ifdef HAVE_FRONTEND
  frontend::RegisterTypes();
#endif
#ifdef HAVE_PROGRESSION
  progression::RegisterTypes();
#endif
#ifdef HAVE_LIVE
  live::RegisterTypes();
#endif
}

}  // namespace citygame
