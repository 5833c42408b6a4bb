/*
 * Shows one rewarded video at a time and turns the ad service's events into one yes or no for the
 * caller of ShowAd. Awake claims the instance, OnEnable subscribes and Start initialises the
 * service, so events raised by the initialisation find their listeners. After ShowAd, a reward is
 * answered with true through Answer, while closing or failing leads to End, which answers false if
 * nothing was said yet and returns the state to idle.
 */
#include "frontend/AdsManager.h"

#include <cstdlib>

#include "platform/engine/ClientInstance.h"
#include "platform/engine/Log.h"
#include "platform/services/ClientServices.h"

namespace frontend {

AdsManager* AdsManager::_instance() { return engine::ClientInstance<AdsManager>(); }

void AdsManager::Fields(engine::FieldTable<AdsManager>& t) {}

services::AdService* AdsManager::Service() const { return services::Find<services::AdService>(client()); }

void AdsManager::Awake() {
  instance_ = engine::ClaimClientInstance(*this);
  if (!instance_) return;
  // An unset or empty variable leaves appKey as it was.
  if (const char* key = std::getenv("CITYGAME_ADS_APP_KEY"); key && *key) appKey = key;
}

void AdsManager::OnEnable() {
  // A filled list means the handlers are already attached; attaching them twice would run each one
  // twice per event.
  if (!instance_ || !subs_.empty()) return;
  auto* s = Service();
  if (!s) {
    engine::LogError("No AdService is provided for phone '{0}'", client().name());
    return;
  }
  subs_.push_back(s->initializationCompleted.Subscribe([] { engine::LogMessage("Sdk in initialized!!"); }));
  subs_.push_back(s->rewardedVideoAvailable.Subscribe([this](const services::AdInfo&) {
    isAdReady = true;
    engine::LogMessage("Rewarded Video доступен.");
  }));
  subs_.push_back(s->rewardedVideoUnavailable.Subscribe([this] {
    isAdReady = false;
    engine::LogMessage("Rewarded Video недоступен.");
  }));
  subs_.push_back(s->opened.Subscribe([] { engine::LogMessage("Rewarded Video открыт."); }));
  subs_.push_back(s->rewarded.Subscribe([this](const services::AdPlacement& p) { OnRewarded(p); }));
  subs_.push_back(s->closed.Subscribe([this] { OnClosed(); }));
  subs_.push_back(s->showFailed.Subscribe([this](const services::AdError& e) { OnShowFailed(e); }));
  subs_.push_back(s->clicked.Subscribe([] { engine::LogMessage("Rewarded Video кликнут."); }));
}

void AdsManager::OnDisable() { subs_.clear(); }

void AdsManager::Start() {
  if (!instance_) return;
  auto* s = Service();
  if (!s) return;
  engine::LogMessage("Ads: initialisation starts");
  s->ValidateIntegration();
  s->Init(appKey);
}

void AdsManager::LoadRewarded() {
  if (auto* s = Service()) s->LoadRewardedVideo();
}

void AdsManager::ShowAd(Callback onComplete) {
  // One video at a time: a second caller gets its own answer at once, and the first keeps its own.
  if (pending_) {
    engine::LogWarning("Реклама уже показывается.");
    if (onComplete) onComplete(false);
    return;
  }
  auto* s = Service();
  // The flag follows past events and the service is asked again now; both must agree before a
  // video starts.
  if (isAdReady && s && s->IsRewardedVideoAvailable()) {
    onAdCompleteCallback = std::move(onComplete);
    // The state is complete before ShowRewardedVideo, so an event raised inside that call is
    // already matched to this caller.
    pending_ = true;
    answered_ = false;
    rewardGiven = false;
    s->ShowRewardedVideo();
    return;
  }
  engine::LogWarning("Реклама недоступна.");
  if (onComplete) onComplete(false);
}

void AdsManager::Answer(bool granted) {
  if (!pending_ || answered_) return;
  // Set before the callback runs, so a repeated reward finds the question answered. pending_ stays
  // true until End, so a ShowAd made from inside the callback is refused.
  answered_ = true;
  Callback cb = onAdCompleteCallback;  // copied: the callback may drop itself
  if (cb) cb(granted);
}

void AdsManager::End() {
  bool unanswered = pending_ && !answered_;
  Callback cb = std::move(onAdCompleteCallback);
  onAdCompleteCallback = nullptr;
  pending_ = answered_ = rewardGiven = false;
  // Idle before the answer, so the caller may show the next video from inside it.
  if (unanswered && cb) cb(false);
}

void AdsManager::OnRewarded(const services::AdPlacement& p) {
  engine::LogMessage("Реклама завершена. Награда: {0} - {1}", p.rewardName, p.rewardAmount);
  // A reward that arrives after End, or a second one for the same video, is logged but changes
  // nothing.
  if (!pending_ || answered_) return;
  rewardGiven = true;
  Answer(true);
}

void AdsManager::OnClosed() {
  engine::LogMessage("Rewarded Video закрыт.");
  End();
}

void AdsManager::OnShowFailed(const services::AdError& e) {
  engine::LogError("Ошибка показа рекламы: {0}", e.description);
  End();
}

}  // namespace frontend
