/*
 * Simulates a rewarded-video ad service by raising its events itself. Init picks up the inbox of
 * the current client, and the Raise methods then queue their events there through Later. The
 * script decides what ShowRewardedVideo raises and whether videos load by themselves; under Manual
 * the caller raises the events.
 */
#include "platform/services/LocalAdService.h"

#include <cstdlib>
#include <string_view>

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace services {

// An unset or unrecognised value gives Manual; the match is exact.
LocalAdService::Script LocalAdService::ScriptFromSetting() {
  const char* v = std::getenv("CITYGAME_ADS");
  std::string_view s = v ? v : "";
  if (s == "reward") return Script::Reward;
  if (s == "close") return Script::EarlyClose;
  if (s == "fail") return Script::ShowFails;
  if (s == "none") return Script::NoVideo;
  return Script::Manual;
}

template <class F>
void LocalAdService::Later(F&& f) {
  // Without an inbox, as when Init has not run inside a client, the action runs at once within the
  // caller.
  if (!inbox_) return f();
  inbox_->Enqueue(std::forward<F>(f));
}

void LocalAdService::ValidateIntegration() { engine::LogMessage("Local ad service: integration ok"); }

void LocalAdService::Init(const std::string& appKey) {
  // Taken before the key check, so events raised by hand are still queued after an Init with an
  // empty key.
  if (auto* c = engine::Client::currentOrNull()) inbox_ = c->inboxPtr();
  if (appKey.empty()) {
    engine::LogError("Local ad service: no application key is set (CITYGAME_ADS_APP_KEY)");
    return;
  }
  // Queued ahead of the first video's availability.
  Later([this] {
    initialized_ = true;
    initializationCompleted.Invoke();
  });
  if (script_ != Script::Manual && script_ != Script::NoVideo) LoadRewardedVideo();
}

void LocalAdService::LoadRewardedVideo() {
  if (script_ == Script::NoVideo) return;
  RaiseAvailable(true);
}

void LocalAdService::SetScript(Script script) {
  script_ = script;
  // Before initialisation only the choice is stored; Init reads it when deciding whether to load a
  // video.
  if (!initialized_) return;
  if (script_ == Script::NoVideo) RaiseAvailable(false);
  else if (script_ != Script::Manual && !available_) LoadRewardedVideo();
}

void LocalAdService::ShowRewardedVideo() {
  // Counts each call, including those where the script shows nothing.
  ++shows_;
  switch (script_) {
    case Script::Manual:
    case Script::NoVideo: return;
    case Script::Reward:
      RaiseOpened();
      // The reward is queued between open and close; EarlyClose differs just by leaving it out.
      RaiseRewarded();
      RaiseClosed();
      break;
    case Script::EarlyClose:
      RaiseOpened();
      RaiseClosed();
      break;
    case Script::ShowFails: RaiseShowFailed("The local video could not be shown"); return;
  }
  // The next video loads by itself, as the network's does.
  LoadRewardedVideo();
}

void LocalAdService::RaiseAvailable(bool available) {
  Later([this, available] {
    // Set inside the queued action, so IsRewardedVideoAvailable changes together with the event
    // and not when RaiseAvailable is called.
    available_ = available;
    if (available) rewardedVideoAvailable.Invoke(AdInfo{"local-rewarded"});
    else rewardedVideoUnavailable.Invoke();
  });
}
void LocalAdService::RaiseOpened() {
  Later([this] { opened.Invoke(); });
}
void LocalAdService::RaiseRewarded(std::string name, int amount) {
  Later([this, p = AdPlacement{std::move(name), amount}] { rewarded.Invoke(p); });
}
void LocalAdService::RaiseClosed() {
  Later([this] { closed.Invoke(); });
}
void LocalAdService::RaiseShowFailed(std::string description) {
  Later([this, e = AdError{1, std::move(description)}] { showFailed.Invoke(e); });
}
void LocalAdService::RaiseClicked() {
  Later([this] { clicked.Invoke(); });
}

}  // namespace services
