/*
 * Enters six component classes in the global component registry. Each string key equals its class
 * name, so renaming a class must not change the string that templates and scenes look it up by.
 */
#include "live/RegisterTypes.h"

#include "live/EnemyController.h"
#include "live/TikTokLiveGameManager.h"
#include "live/TikTokLiveGiftUnit.h"
#include "live/TikTokLiveParticleGift.h"
#include "live/ZombieAnimEvent.h"
#include "live/ZombieNPC.h"
#include "platform/engine/Content.h"

namespace live {

void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<ZombieNPC>("ZombieNPC");
  r.Register<ZombieAnimEvent>("ZombieAnimEvent");
  r.Register<EnemyController>("EnemyController");
  r.Register<TikTokLiveGameManager>("TikTokLiveGameManager");
  r.Register<TikTokLiveParticleGift>("TikTokLiveParticleGift");
  r.Register<TikTokLiveGiftUnit>("TikTokLiveGiftUnit");
}

}  // namespace live
