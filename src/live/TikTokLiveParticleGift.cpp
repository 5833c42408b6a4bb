/*
 * Follows one gift from InitGiftParticle to the end of its streak. ProcessGift compares the gift's
 * running amount with what it has handled and calls ShowUnit for new units, which makes a popup
 * and a batch of zombies. The first pass waits for the picture unless a texture is preset, though
 * an amount change meanwhile runs it anyway. The object removes itself some seconds after the
 * streak ends, or by a ten-second timer if no second unit is counted.
 */
#include "live/TikTokLiveParticleGift.h"

#include <algorithm>

#include "gameplay/player/PlayerController.h"
#include "live/TikTokLiveGiftUnit.h"
#include "live/ZombieNPC.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/services/ClientServices.h"

namespace live {

void TikTokLiveParticleGift::Fields(engine::FieldTable<TikTokLiveParticleGift>& t) {
  t.field("popupGiftPref", &TikTokLiveParticleGift::popupGiftPref)
      .field("texture", &TikTokLiveParticleGift::texture)
      .field("bigZombieNPC", &TikTokLiveParticleGift::bigZombieNPC)
      .field("maxLiveZombies", &TikTokLiveParticleGift::maxLiveZombies)
      .field("maxUnitsPerNotification", &TikTokLiveParticleGift::maxUnitsPerNotification);
}

void TikTokLiveParticleGift::InitGiftParticle(services::LiveGiftPtr gift) {
  // Without a gift nothing is subscribed, and the timer begun in Start still removes the object.
  if (!gift) {
    engine::LogError("TikTokLiveParticleGift: no gift to follow");
    return;
  }
  // Stored before subscribing, because both callbacks lead to ProcessGift, which reads it.
  Gift = std::move(gift);
  amountChanged_ = Gift->amountChanged.Subscribe([this](services::LiveGift&, int, int) { ProcessGift(); });
  streakFinished_ = Gift->streakFinished.Subscribe([this](services::LiveGift&, int amount) { OnStreakFinished(amount); });
  if (texture) ProcessGift();
  else RequestTexture();
}

void TikTokLiveParticleGift::Start() {
  // A preset picture may have shown a streak of several units already; its end comes from the streak then.
  if (countGifts > 1) return;
  StopRoutine(streakTimer);
  streakTimer = StartRoutine(StreakTimer());
}

engine::Routine TikTokLiveParticleGift::StreakTimer() {
  // ProcessGift stops this routine once a second unit is counted, so it runs out for a single
  // gift.
  co_await engine::Wait(kStreakSeconds);
  engine::LogMessage("Streak timer completed. Destroying object.");
  scene().Destroy(&gameObject());
}

void TikTokLiveParticleGift::RequestTexture() {
  auto* live = services::Find<services::LiveStream>(client());
  if (!live) {
    engine::LogError("TikTokLiveParticleGift: no live-stream wrapper on this phone; the gift's picture is not fetched");
    return;
  }
  // The request can outlast this object, so the callback goes through a handle and gives up when
  // that is empty.
  engine::Ref<TikTokLiveParticleGift> self(this);
  live->RequestPicture(Gift->gift.picture, [self](engine::SpritePtr sprite) {
    TikTokLiveParticleGift* me = self.get();
    if (!me) return;
    // With no picture, pending units wait for the next amount change or the streak's end, and
    // their popups then keep the template's sprite.
    if (!sprite || !sprite->texture) {
      engine::LogError("Failed to apply texture. Material or sprite is null.");
      return;
    }
    me->texture = sprite->texture;
    engine::LogMessage("Texture successfully applied.");
    me->ProcessGift();
  });
}

void TikTokLiveParticleGift::ProcessGift() {
  if (!Gift) return;
  // The amount is a running total: 5 with 3 already processed leaves 2 new units. A repeated or
  // lower total leaves none, which makes extra calls harmless.
  int n = Gift->amount - processedGiftCount;
  if (n <= 0) return;
  // A feed's jump of thousands in one notification would make thousands of popups in one frame.
  int skip = std::max(0, n - std::max(0, maxUnitsPerNotification));
  if (skip > 0 && !unitsLogged_) {
    engine::LogError("TikTokLiveParticleGift: {0} units in one notification; only the last {1} are shown", n,
                     maxUnitsPerNotification);
    unitsLogged_ = true;
  }
  // Counted once per notification, then passed by reference so ShowUnit can raise it for each
  // zombie made. The limit thus holds across the whole loop.
  int live = LiveZombies();
  engine::GameObject* anchor = Anchor();
  // Skipped units still raise countGifts, so the numbers shown stay true to the streak: a first
  // jump to 120 with a limit of 50 shows x71 to x120. Units that find no anchor are counted as
  // processed too and do not appear later.
  for (int i = 0; i < n; ++i) {
    ++countGifts;
    if (i >= skip && anchor) ShowUnit(countGifts, *anchor, live);
  }
  // From the second unit on, removal is left to OnStreakFinished.
  if (countGifts > 1) StopRoutine(streakTimer);
  processedGiftCount = Gift->amount;
}

engine::GameObject* TikTokLiveParticleGift::Anchor() const {
  // The found anchor is kept while it stays active, which spares a scene search for each
  // notification; an inactive or destroyed one is looked up again.
  if (engine::GameObject* kept = anchor_.get(); kept && kept->activeInHierarchy()) return kept;
  engine::GameObject* character = nullptr;
  for (auto* pc : scene().FindObjectsOfType<gameplay::PlayerController>())
    if (pc->isOwner()) character = &pc->gameObject();
  if (!character) character = scene().FindWithTag("Player");
  if (!character) return nullptr;
  engine::Transform* gifts = character->transform().Find("Gifts");
  anchor_ = gifts ? &gifts->gameObject() : nullptr;
  return anchor_.get();
}

int TikTokLiveParticleGift::LiveZombies() const { return ZombieNPC::LiveOwned(client()); }

// `n` is the unit's place in the streak and also the number of zombies it makes, so three units
// make 1 + 2 + 3 = 6 in total, short of the limit.
void TikTokLiveParticleGift::ShowUnit(int n, engine::GameObject& anchorObject, int& liveZombies) {
  engine::GameObject* anchor = &anchorObject;
  const int cost = Gift->gift.diamondCost;
  const engine::Vec3 at = anchor->transform().position();
  ++unitsShown_;

  if (engine::GameObject* popup = scene().Instantiate(popupGiftPref.name, at, engine::QuatIdentity())) {
    if (auto* unit = popup->GetComponent<TikTokLiveGiftUnit>()) {
      if (unit->textName) unit->textName->SetText(Gift->sender.nickname);
      if (unit->textCount) unit->textCount->SetText(n > 1 ? "x" + std::to_string(n) : std::string());
      if (unit->meshRenderer) {
        // Each popup gets a material of its own, because the popup fades by writing alpha into it;
        // a shared one would fade the others along with it.
        auto material = std::make_shared<engine::Material>(engine::Shader::Find("Sprites/Default"));
        material->SetMainTexture(texture);
        unit->meshRenderer->material = material;
        if (texture) unit->meshRenderer->sprite = engine::Sprite::FromTexture(texture);
      }
      // n / 10 and cost / 100 are integer divisions, so they rise in steps. For n = 25 and cost =
      // 30 the life is 2 + 3 + 3 = 8 s, the speed 1 / (2 + 1 + 3), about 0.17, and the end size
      // 0.5; a cost of 250 gives 2.5. The clamp keeps cheap early units at 0.5.
      unit->lifetime = float(n / 10) + 3 + float(cost) / 10;
      unit->moveSpeed = engine::Clamp(1.0f / (float(n / 10) + 1 + float(cost) / 10), 0.01f, 0.5f);
      unit->endSize = float(cost / 100) + 0.5f;
    }
  }

  // The popup is already up by now, so missing templates cost only the zombies.
  if (bigZombieNPC.size() < 2) {
    engine::LogError("TikTokLiveParticleGift: bigZombieNPC needs two zombie templates");
    return;
  }
  const bool big = cost >= 10;
  const std::string& templ = bigZombieNPC[big ? 1 : 0].name;
  auto& net = net::Client::For(client());
  auto* anchorView = anchor->GetComponent<net::NetView>();
  auto* live = services::Find<services::LiveStream>(client());
  for (int i = 0; i < n; ++i) {
    // Tested before each zombie, so a batch can stop partway: with 38 alive, a limit of 40 and n =
    // 5, two are made. The flag keeps this message to one per gift object.
    if (liveZombies >= maxLiveZombies) {
      if (!boundLogged_)
        engine::LogError("TikTokLiveParticleGift: {0} zombies are alive, the most this phone makes; no more for {1}",
                         liveZombies, Gift->sender.nickname);
      boundLogged_ = true;
      return;
    }
    engine::GameObject* go = net.instantiate(templ, at, engine::QuatIdentity());
    auto* z = go ? go->GetComponent<ZombieNPC>() : nullptr;
    if (!z) {
      engine::LogError("TikTokLiveParticleGift: the zombie '{0}' could not be made", templ);
      return;
    }
    ++liveZombies;
    ++zombiesMade_;
    z->target = anchor;
    // A cost of 5 gives 150 health, a cost of 50 gives 600.
    z->health = z->maxHealth = float(cost) * 10 + 100;
    z->targetView = anchorView;
    if (z->nicknameText) z->nicknameText->SetText(Gift->sender.nickname);
    // Scale by cost: 1 below 10, 2 from 10, 3 from 100, 4 from 200, and 5 from 300 up.
    go->transform().SetLocalScale(engine::Vec3(big ? 2.0f + float(std::min(cost / 100, 3)) : 1.0f));
    // The panel finds a commenter's zombie by this name, so it has to be the plain nickname.
    go->SetName(Gift->sender.nickname);
    if (live && !Gift->sender.profilePicture.empty()) {
      // A handle, so an avatar that comes after this zombie's life has ended is dropped.
      engine::Ref<ZombieNPC> zombie(z);
      live->RequestPicture(Gift->sender.profilePicture, [zombie](engine::SpritePtr sprite) {
        if (ZombieNPC* zz = zombie.get()) zz->ShowAvatar(std::move(sprite));
      });
    }
  }
}

void TikTokLiveParticleGift::OnStreakFinished(int finalAmount) {
  engine::LogMessage("Streak finished with {0} gifts.", finalAmount);
  // Picks up units not yet handled, for example when the picture never came, before the removal
  // delay is worked out from countGifts.
  ProcessGift();
  const int cost = Gift ? Gift->gift.diamondCost : 0;
  // One second longer than the last popup's lifetime: 25 units at cost 30 give 2 + 4 + 3 = 9 s
  // against 8 s.
  scene().Destroy(&gameObject(), float(countGifts / 10) + 4 + float(cost) / 10);
}

void TikTokLiveParticleGift::OnDestroy() {
  amountChanged_.Reset();
  streakFinished_.Reset();
}

}  // namespace live
