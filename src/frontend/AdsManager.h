#pragma once
#include <functional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/services/AdService.h"

namespace frontend {

// The game's one door to rewarded videos: every ShowAd call is answered
// exactly once, true when the video granted its reward. One per phone; a
// later copy destroys its own object.
class AdsManager : public engine::Component {
 public:
  using Callback = std::function<void(bool)>;

  // The ad network's key; the setting CITYGAME_ADS_APP_KEY fills it when set.
  std::string appKey;
  bool isAdReady = false;
  Callback onAdCompleteCallback;
  bool rewardGiven = false;

  // The phone's surviving instance, or none.
  static AdsManager* _instance();

  void ShowAd(Callback onComplete);
  bool IsAdReady() const { return isAdReady; }
  void LoadRewarded();
  bool showPending() const { return pending_; }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;

  static void Fields(engine::FieldTable<AdsManager>& t);

 private:
  services::AdService* Service() const;
  void OnRewarded(const services::AdPlacement& p);
  void OnClosed();
  void OnShowFailed(const services::AdError& e);
  void Answer(bool granted);
  void End();  // the video is gone: unanswered callers hear false

  bool instance_ = false;
  bool pending_ = false;    // a ShowAd waits for the video's end
  bool answered_ = false;   // and its caller has had its answer
  std::vector<engine::Subscription> subs_;
};

}  // namespace frontend
