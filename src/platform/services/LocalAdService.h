#pragma once
// A local stand-in for the ad network. A test raises its events by hand
// (each arrives on a later frame of the phone that initialised it, as the
// network's would); or a script plays a whole video by itself whenever one
// is shown, for headless runs. No real network is reached.
#include <memory>
#include <string>

#include "platform/engine/Inbox.h"
#include "platform/services/AdService.h"

namespace services {

class LocalAdService : public AdService {
 public:
  // What a shown video does by itself. Manual: nothing until the test says.
  enum class Script { Manual, Reward, EarlyClose, ShowFails, NoVideo };
  // The script named by the setting CITYGAME_ADS ("reward", "close", "fail", "none"); Manual otherwise.
  static Script ScriptFromSetting();

  explicit LocalAdService(Script script = Script::Manual) : script_(script) {}

  void ValidateIntegration() override;
  // An empty key never initialises, so no video is ever ready.
  void Init(const std::string& appKey) override;
  bool IsRewardedVideoAvailable() const override { return available_; }
  void ShowRewardedVideo() override;
  void LoadRewardedVideo() override;

  // Steering, as the network would report.
  void RaiseAvailable(bool available);
  void RaiseOpened();
  void RaiseRewarded(std::string name = "coins", int amount = 1);
  void RaiseClosed();
  void RaiseShowFailed(std::string description);
  void RaiseClicked();

  // A headless run may change what the next videos do; a scripted one loads a video when none is ready.
  void SetScript(Script script);
  Script script() const { return script_; }

  bool initialized() const { return initialized_; }
  int showCount() const { return shows_; }

 private:
  template <class F>
  void Later(F&& f);

  Script script_;
  std::shared_ptr<engine::Inbox> inbox_;
  bool initialized_ = false;
  bool available_ = false;
  int shows_ = 0;
};

}  // namespace services
