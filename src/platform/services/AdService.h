#pragma once
// The rewarded-video ad network as the game sees it: initialise, ask for and
// show a rewarded video, and events that arrive later on the main thread of
// the phone that initialised it.
#include <string>

#include "platform/engine/Event.h"

namespace services {

struct AdInfo {
  std::string adUnit;
};
struct AdError {
  int code = 0;
  std::string description;
};
struct AdPlacement {
  std::string rewardName;
  int rewardAmount = 0;
};

class AdService {
 public:
  virtual ~AdService() = default;

  virtual void ValidateIntegration() = 0;
  virtual void Init(const std::string& appKey) = 0;
  virtual bool IsRewardedVideoAvailable() const = 0;
  virtual void ShowRewardedVideo() = 0;
  virtual void LoadRewardedVideo() = 0;

  engine::Event<> initializationCompleted;
  engine::Event<const AdInfo&> rewardedVideoAvailable;
  engine::Event<> rewardedVideoUnavailable;
  engine::Event<> opened;
  engine::Event<> closed;
  engine::Event<const AdError&> showFailed;
  engine::Event<const AdPlacement&> rewarded;
  engine::Event<> clicked;
};

}  // namespace services
