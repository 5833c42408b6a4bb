#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend/Task.h"

namespace backend {

class Session;

// Remote configuration: fetch what the backend holds, activate it, read texts.
class RemoteConfig {
 public:
  explicit RemoteConfig(Session& session) : session_(session) {}
  static RemoteConfig& instance();

  // Skips the request when the last fetch is younger than maxAgeSeconds.
  Task<void> fetch(double maxAgeSeconds);
  // True when the activated values differ from the ones active before.
  Task<bool> activate();
  // The active value, "" when there is none.
  std::string getString(std::string_view key) const;

 private:
  Session& session_;
  std::optional<std::map<std::string, std::string>> fetched_;
  double fetchedAt_ = -1e300;
  std::map<std::string, std::string> active_;
};

}  // namespace backend
