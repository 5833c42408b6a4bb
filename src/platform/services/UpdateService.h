#pragma once
// The app store's in-app update service as the game sees it, and where the
// connectivity probe goes.
#include <string>

#include "platform/engine/Task.h"

namespace services {

struct AppUpdateInfo {
  // 0 undetermined, 1 not available, 2 available, 3 an update the developer started is in progress.
  int updateAvailability = 0;
  bool immediateAllowed = false;
  bool IsImmediateUpdateAvailable() const { return updateAvailability == 2 && immediateAllowed; }
  bool operator==(const AppUpdateInfo&) const = default;
};

struct UpdateFlowResult {
  int status = 0;     // 6 failed (with errorCode), 7 cancelled by the player
  int errorCode = 0;
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Fails with the service's error code.
  virtual engine::Task<AppUpdateInfo> GetAppUpdateInfo() = 0;
  virtual engine::Task<UpdateFlowResult> StartImmediateUpdate(const AppUpdateInfo& info) = 0;
};

// The connectivity-check address: the setting CITYGAME_PROBE_URL (empty when unset: offline).
std::string ConnectivityProbeUrl();

}  // namespace services
