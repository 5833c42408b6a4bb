/*
 * Plays a list of stations through an owned stream player and shows its state on screen controls
 * shared between cars. PlayRadio is the centre: it sets the station, starts the local audio
 * source, restarts the player after a delay and launches StatusCheck, which polls until playback
 * and a title appear. The controls belong to the radio that InitButtons last stored in the hub's
 * radioHolder, so HoldsControls is tested before they are changed. Awake has to install
 * radioPlayer first, as Update, PlayRadio and StopRadio use it without a null check.
 */
#include "gameplay/cars/RadioController.h"

#include <algorithm>

#include "gameplay/MatchHost.h"
#include "gameplay/UtilityMethods.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"

namespace gameplay {

void RadioController::Fields(engine::FieldTable<RadioController>& t) {
  t.field("audioNoize", &RadioController::audioNoize)
      .field("audioSource", &RadioController::audioSource)
      .field("radioStations", &RadioController::radioStations)
      .field("lowPassFilter", &RadioController::lowPassFilter)
      .field("currentStationIndex", &RadioController::currentStationIndex)
      .field("carController", &RadioController::carController)
      .method("PlayRadio", &RadioController::PlayRadio)
      .method("StopRadio", &RadioController::StopRadio)
      .method("NextStation", &RadioController::NextStation)
      .method("PreviousStation", &RadioController::PreviousStation);
}

void RadioController::Awake() {
  if (!carController) carController = GetComponentInParent<CarController>();
  if (!audioSource) audioSource = GetComponent<engine::AudioSource>();
  if (!lowPassFilter) lowPassFilter = GetComponent<engine::AudioLowPassFilter>();
  // A player set beforehand still goes through SetPlayer to get its stop subscription. Moving it
  // out leaves radioPlayer null, so SetPlayer does not stop the player it is about to install.
  SetPlayer(radioPlayer ? std::move(radioPlayer) : std::make_unique<services::StreamPlayer>());
}

void RadioController::SetPlayer(std::unique_ptr<services::StreamPlayer> player) {
  // Remembers whether InitButtons had subscribed to progress, so a swap keeps the load bar working
  // but does not bind a radio that was unbound.
  const bool bound = bool(bufferingSub_);
  // Both subscriptions go before the old player is stopped, so that stop does not call back into
  // this radio.
  bufferingSub_.Reset();
  stoppedSub_.Reset();
  if (radioPlayer && radioPlayer != player) radioPlayer->Stop();
  radioPlayer = std::move(player);
  stoppedSub_ = radioPlayer->stopped.Subscribe(
      [this](const services::StreamPlayer::Station&, const std::string& why) { OnStreamStopped(why); });
  if (bound)
    bufferingSub_ = radioPlayer->bufferingProgress.Subscribe(
        [this](const services::StreamPlayer::Station& s, float p) { onBufferingProgress(s, p); });
}

void RadioController::Start() {
  if (auto* source = audioSource.get()) source->clip = audioNoize;
}

void RadioController::Update() {
  radioPlayer->Tick(scene().deltaTime());
  time = radioPlayer->playTime();
}

void RadioController::OnDisable() {
  // A pooled or removed car stops its stream and its worker thread.
  StopRoutine(statusCheck_);
  if (radioPlayer) radioPlayer->Stop();
  if (HoldsControls()) SetButtonsInteractable(true);
}

// Counts running handles, not the list's length, since finished ones stay in the list until the
// next PlayRadio prunes them.
int RadioController::statusChecksRunning() const {
  return int(std::count_if(checksStarted_.begin(), checksStarted_.end(),
                           [](const engine::RoutineHandle& h) { return h.running(); }));
}

void RadioController::OnDestroy() {
  Unsubscribe();
  stoppedSub_.Reset();
}

// An identity test: a radio loses the controls as soon as another car's InitButtons overwrites
// radioHolder. A missing car or hub gives false.
bool RadioController::HoldsControls() const {
  CarController* car = carController.get();
  MatchHost* hub = car ? car->plManager.get() : nullptr;
  return hub && hub->radioHolder.get() == this;
}

// Without a hub the result is an empty set of controls, so callers test each widget pointer and
// need no separate hub check.
RadioControls RadioController::Controls() const {
  CarController* car = carController.get();
  MatchHost* hub = car ? car->plManager.get() : nullptr;
  return hub ? hub->CarRadioControls() : RadioControls{};
}

void RadioController::InitButtons() {
  CarController* car = carController.get();
  MatchHost* hub = car ? car->plManager.get() : nullptr;
  if (!hub) {
    engine::LogError("RadioController: the car has no match hub; the radio controls stay unbound");
    return;
  }
  hub->radioHolder = this;
  RadioControls c = hub->CarRadioControls();
  UtilityMethods::AssignListener(c.playRadio.get(), *this, [this] { PlayRadio(); });
  UtilityMethods::AssignListener(c.stopRadio.get(), *this, [this] { StopRadio(); });
  UtilityMethods::AssignListener(c.nextRadio.get(), *this, [this] { NextStation(); });
  UtilityMethods::AssignListener(c.prevRadio.get(), *this, [this] { PreviousStation(); });
  // Taking a seat again must not add a second progress handler.
  if (!bufferingSub_)
    bufferingSub_ = radioPlayer->bufferingProgress.Subscribe(
        [this](const services::StreamPlayer::Station& s, float p) { onBufferingProgress(s, p); });
}

// Drops the progress handler alone; stoppedSub_ stays, so a stream that ends can still unlock the
// buttons.
void RadioController::Unsubscribe() { bufferingSub_.Reset(); }

void RadioController::PlayRadio() {
  if (radioStations.empty()) return;
  // A bad index falls back to station 0 and carries on, while a null entry further down ends the
  // call before the player is touched.
  if (currentStationIndex < 0 || currentStationIndex >= int(radioStations.size())) {
    engine::LogError("RadioController: station {0} is not one of the {1}; playing the first", currentStationIndex,
                     radioStations.size());
    currentStationIndex = 0;
  }
  data::RadioStationSO* station = radioStations[size_t(currentStationIndex)];
  if (!station) {
    engine::LogError("RadioController: station {0} is missing", currentStationIndex);
    return;
  }
  // Set ahead of Restart, so the new station is in place before the 0.3 second delay runs out.
  radioPlayer->currentStation() = {station->url, station->nameStation};
  if (HoldsControls())
    if (auto* name = Controls().nameRadio.get()) name->SetText(station->nameStation);
  if (auto* source = audioSource.get()) source->Play();
  radioPlayer->Restart(kRestartDelay);
  // The previous check is stopped first, otherwise two routines would write the song line in turn.
  // Its handle can then be pruned from checksStarted_.
  StopRoutine(statusCheck_);
  statusCheck_ = StartRoutine(StatusCheck());
  std::erase_if(checksStarted_, [](const engine::RoutineHandle& h) { return !h.running(); });
  checksStarted_.push_back(statusCheck_);
}

void RadioController::StopRadio() {
  radioPlayer->Stop();
  // A stream stopped before it filled would leave the controls locked.
  if (HoldsControls()) SetButtonsInteractable(true);
}

void RadioController::Step(int by) {
  int n = int(radioStations.size());
  // The remainder keeps the sign of its left side, hence the added n: with 5 stations, index 0 and
  // by = -1 give -1, then 4. The callers rule out an empty list, which would divide by zero.
  currentStationIndex = ((currentStationIndex + by) % n + n) % n;
  engine::LogMessage("{0}", currentStationIndex);
}

void RadioController::NextStation() {
  if (radioStations.empty()) return;
  if (auto* source = audioSource.get()) source->Play();
  Step(+1);
  PlayRadio();
}

void RadioController::PreviousStation() {
  if (radioStations.empty()) return;
  if (auto* source = audioSource.get()) source->Play();
  Step(-1);
  PlayRadio();
}

// Unlike NextStation it silences the old stream at once, then waits half a second before
// PlayRadio. The index has already moved during that wait.
engine::Routine RadioController::NextStationCoroutine() {
  if (radioStations.empty()) co_return;
  radioPlayer->Stop();
  if (auto* source = audioSource.get()) source->Play();
  Step(+1);
  co_await engine::Wait(kPollSeconds);
  PlayRadio();
}

engine::Routine RadioController::PreviousStationCoroutine() {
  if (radioStations.empty()) co_return;
  radioPlayer->Stop();
  if (auto* source = audioSource.get()) source->Play();
  Step(-1);
  co_await engine::Wait(kPollSeconds);
  PlayRadio();
}

// Waits for play time to leave zero, pauses a second, then waits for a title. Neither loop has a
// time limit; PlayRadio and OnDisable end them by stopping the routine.
engine::Routine RadioController::StatusCheck() {
  while (radioPlayer->playTime() == 0) {
    SetSongText(kLoading);
    co_await engine::Wait(kPollSeconds);
  }
  co_await engine::Wait(kTitleWaitSeconds);
  while (radioPlayer->streamTitle().empty()) {
    SetSongText(kLoading);
    co_await engine::Wait(kPollSeconds);
  }
  SetSongText(radioPlayer->streamTitle());
}

void RadioController::SetSongText(const std::string& text) {
  if (!HoldsControls()) return;
  if (auto* song = Controls().nameSongRadio.get()) {
    // The title comes from the station: shown as it is, never as markup.
    song->richText = false;
    song->SetText(text);
  }
}

void RadioController::SetButtonsInteractable(bool on) {
  RadioControls c = Controls();
  for (auto* b : {c.playRadio.get(), c.stopRadio.get(), c.nextRadio.get(), c.prevRadio.get()})
    if (b) b->interactable = on;
}

// Progress 0.4 fills the bar to 0.4 and locks the buttons; 1 or more unlocks them. The clamp
// affects the bar alone.
void RadioController::onBufferingProgress(const services::StreamPlayer::Station&, float progress) {
  if (!HoldsControls()) return;
  RadioControls c = Controls();
  if (auto* bar = c.nameSongLoadBar.get()) bar->fillAmount = std::clamp(progress, 0.0f, 1.0f);
  SetButtonsInteractable(progress >= 1);
}

void RadioController::OnStreamStopped(const std::string& why) {
  // Failed or ended (the player has logged why): the buttons must not stay
  // locked waiting for a fill that never comes.
  (void)why;
  if (HoldsControls()) SetButtonsInteractable(true);
}

}  // namespace gameplay
