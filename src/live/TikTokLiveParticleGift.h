#pragma once
// One viewer's gift on the streamer's phone, followed for its whole streak:
// each new unit shows a popup at a character's "Gifts" anchor and makes as
// many zombies there as the running count, named after the viewer, with
// health and size by the gift's diamond cost.
#include <memory>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Texture2D.h"
#include "platform/services/LiveStream.h"

namespace live {

class ZombieNPC;

class TikTokLiveParticleGift : public engine::Component {
 public:
  engine::TemplateRef popupGiftPref;
  services::LiveGiftPtr Gift;
  int processedGiftCount = 0;
  int countGifts = 0;
  engine::TexturePtr texture;
  engine::RoutineHandle streakTimer;
  std::vector<engine::TemplateRef> bigZombieNPC;  // [0] below 10 diamonds, [1] from 10
  // The streamer's zombies alive at once; past it a unit shows its popup and makes none.
  int maxLiveZombies = 40;
  // Units one notification may show: a jump in the amount beyond it shows only its last ones.
  int maxUnitsPerNotification = 50;

  static constexpr float kStreakSeconds = 10;

  static void Fields(engine::FieldTable<TikTokLiveParticleGift>& t);

  void InitGiftParticle(services::LiveGiftPtr gift);
  void Start() override;
  void OnDestroy() override;

  void ProcessGift();
  // The anchor units show at: the local character's "Gifts" child, else the first "Player"'s.
  engine::GameObject* Anchor() const;
  // Zombies this phone made that are still alive.
  int LiveZombies() const;
  int zombiesMade() const { return zombiesMade_; }
  int unitsShown() const { return unitsShown_; }

 private:
  void ShowUnit(int n, engine::GameObject& anchor, int& liveZombies);
  void RequestTexture();
  void OnStreakFinished(int finalAmount);
  engine::Routine StreakTimer();

  engine::Subscription amountChanged_, streakFinished_;
  mutable engine::Ref<engine::GameObject> anchor_;
  int zombiesMade_ = 0, unitsShown_ = 0;
  bool boundLogged_ = false, unitsLogged_ = false;
};

}  // namespace live
