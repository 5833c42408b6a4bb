#pragma once
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"
#include "platform/services/UpdateService.h"

namespace frontend {

// Guards Play on the start screen: Play shows once the phone is found offline
// or the store has no update for the immediate flow; while it offers one,
// only the update button shows.
class UpdateChecker : public engine::Component {
 public:
  engine::Ref<engine::Text> statusText;       // optional
  engine::Ref<engine::Button> updateButton;
  engine::Ref<engine::GameObject> playButton;
  services::UpdateService* _appUpdateManager = nullptr;
  std::optional<services::AppUpdateInfo> _appUpdateInfo;
  // The connectivity check; the setting CITYGAME_PROBE_URL when left empty.
  std::string probeUrl;
  float probeTimeout = 2;  // seconds; the frame never waits for it

  void Start() override;
  engine::Routine CheckForUpdateRoutine();
  void StartUpdate();
  engine::Routine CheckBeforeUpdate();
  engine::Routine StartUpdateRoutine();
  void AllowOfflinePlay();
  // The probe: `online` is set when the routine ends.
  engine::Routine IsInternetAvailable(bool& online);
  void SetStatus(const std::string& text);

  static void Fields(engine::FieldTable<UpdateChecker>& t);

 private:
  void ShowUpdateButton(bool on);
  // Offline opens the gate for offline play.
  engine::Routine ProbeOrOpen(bool& online);
};

// A single button that checks for an update and starts the immediate flow
// when one may be installed; it gates nothing.
class StartUpdateFlowAction : public engine::Component {
 public:
  engine::Ref<engine::Text> statusText;
  engine::Ref<engine::Button> startUpdateFlowButton;
  services::UpdateService* _appUpdateManager = nullptr;

  void Start() override;
  void StartUpdateCheck();
  engine::Routine CheckForUpdate();

  static void Fields(engine::FieldTable<StartUpdateFlowAction>& t);
};

}  // namespace frontend
