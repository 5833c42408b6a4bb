#pragma once
// A local stand-in for the store's update service. Manual: every request
// waits until the test answers it. Scripted: each request is answered on the
// next frame with the script's outcome. Nothing is ever installed.
#include <optional>
#include <string>

#include "platform/services/PendingRequests.h"
#include "platform/services/UpdateService.h"

namespace services {

class LocalUpdateService : public UpdateService {
 public:
  struct Script {
    std::optional<AppUpdateInfo> info;  // none: the query fails with infoError
    int infoError = -100;
    UpdateFlowResult flow{-1, 0};       // the flow's outcome: -1 (installed nothing, ended), 6, 7
  };
  // The outcome named by the settings CITYGAME_UPDATE ("none", "immediate", "flexible", "fail") and
  // CITYGAME_UPDATE_FLOW ("fail", "cancel"); none, both unset.
  static std::optional<Script> ScriptFromSettings();

  LocalUpdateService() = default;
  explicit LocalUpdateService(Script script) : script_(std::move(script)) {}

  engine::Task<AppUpdateInfo> GetAppUpdateInfo() override;
  engine::Task<UpdateFlowResult> StartImmediateUpdate(const AppUpdateInfo& info) override;

  PendingRequests<AppUpdateInfo> infoRequests;
  PendingRequests<UpdateFlowResult> flowRequests;
  int flowsStarted = 0;

 private:
  std::optional<Script> script_;
};

}  // namespace services
