#pragma once
// The car radio: plays the car's stations on its own stream player and, for
// the car the local player took a seat in last, drives the match screen's
// radio controls. Nothing of it goes over the network.
#include <memory>
#include <string>
#include <vector>

#include "data/RadioStationSO.h"
#include "platform/engine/Audio.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/services/StreamPlayer.h"

namespace gameplay {

class CarController;
struct RadioControls;

class RadioController : public engine::Component {
 public:
  engine::AudioClipPtr audioNoize;
  engine::Ref<engine::AudioSource> audioSource;
  // Made at Awake when none is set; a test may hand one in before.
  std::unique_ptr<services::StreamPlayer> radioPlayer;
  std::vector<data::RadioStationSO*> radioStations;
  engine::Ref<engine::AudioLowPassFilter> lowPassFilter;
  int currentStationIndex = 0;
  engine::Ref<CarController> carController;
  float time = 0;

  static constexpr float kRestartDelay = 0.3f;
  static constexpr float kPollSeconds = 0.5f;
  static constexpr float kTitleWaitSeconds = 1.0f;
  static constexpr const char* kLoading = "loading...";

  static void Fields(engine::FieldTable<RadioController>& t);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

  // The local player took a seat in this car: the controls act on this radio from now on.
  void InitButtons();
  void PlayRadio();
  void StopRadio();
  void NextStation();
  void PreviousStation();
  void onBufferingProgress(const services::StreamPlayer::Station& station, float progress);
  void Unsubscribe();
  // Timed variants of the station change; nothing starts them.
  engine::Routine NextStationCoroutine();
  engine::Routine PreviousStationCoroutine();

  // Whether this radio has the match screen's controls (the car the local player took a seat in last).
  bool HoldsControls() const;
  // Replaces the stream player (a test's, with its own timeouts); the old one stops.
  void SetPlayer(std::unique_ptr<services::StreamPlayer> player);
  // Status checks alive now: at most one.
  int statusChecksRunning() const;

 private:
  RadioControls Controls() const;
  engine::Routine StatusCheck();
  void SetSongText(const std::string& text);
  void SetButtonsInteractable(bool on);
  void OnStreamStopped(const std::string& why);
  void Step(int by);

  engine::Subscription bufferingSub_, stoppedSub_;
  engine::RoutineHandle statusCheck_;
  std::vector<engine::RoutineHandle> checksStarted_;  // every status check's handle, for statusChecksRunning
};

}  // namespace gameplay
