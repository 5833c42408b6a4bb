/*
 * Answers update queries and update flows from a script, or leaves them waiting in the public
 * request queues until someone answers. Settings can supply the script.
 */
#include "platform/services/LocalUpdateService.h"

#include <cstdlib>
#include <string_view>

#include "platform/engine/Log.h"

namespace services {

std::string ConnectivityProbeUrl() {
  const char* v = std::getenv("CITYGAME_PROBE_URL");
  return v ? v : "";
}

// Setting either variable gives a script. With just the flow set to "cancel", the query reports
// {1, false} and the flow ends with {7, 0}. An unrecognised update value acts like "none".
std::optional<LocalUpdateService::Script> LocalUpdateService::ScriptFromSettings() {
  const char* u = std::getenv("CITYGAME_UPDATE");
  const char* f = std::getenv("CITYGAME_UPDATE_FLOW");
  if (!u && !f) return std::nullopt;
  std::string_view update = u ? u : "none", flow = f ? f : "";
  Script s;
  if (update == "immediate") s.info = AppUpdateInfo{2, true};
  else if (update == "flexible") s.info = AppUpdateInfo{2, false};
  else if (update == "fail") s.info.reset();
  else s.info = AppUpdateInfo{1, false};
  if (flow == "fail") s.flow = {6, -6};
  else if (flow == "cancel") s.flow = {7, 0};
  return s;
}

engine::Task<AppUpdateInfo> LocalUpdateService::GetAppUpdateInfo() {
  // Ask must come first, because Answer and Fail complete the oldest waiting request and do
  // nothing on an empty queue.
  auto t = infoRequests.Ask();
  if (script_) {
    if (script_->info) infoRequests.Answer(*script_->info);
    else infoRequests.Fail(engine::Error{script_->infoError, "The local store refused the query"});
  }
  return t;
}

engine::Task<UpdateFlowResult> LocalUpdateService::StartImmediateUpdate(const AppUpdateInfo&) {
  ++flowsStarted;
  engine::LogMessage("Local store: the update flow is simulated, nothing is installed");
  auto t = flowRequests.Ask();
  if (script_) flowRequests.Answer(script_->flow);
  return t;
}

}  // namespace services
