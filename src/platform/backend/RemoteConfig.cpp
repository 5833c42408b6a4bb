/*
 * Keeps fetched values apart from active ones: fetch fills the first set, and getString sees it
 * only after activate copies it over.
 */
#include "platform/backend/RemoteConfig.h"

#include "platform/backend/Session.h"

namespace backend {

RemoteConfig& RemoteConfig::instance() { return Session::current().remoteConfig(); }

Task<void> RemoteConfig::fetch(double maxAgeSeconds) {
  Promise<void> p;
  // Taken before the request, so the age counts from asking; a failed fetch leaves the old values
  // and time.
  double now = session_.server().now();
  // Fetched at 1000 with a limit of 3600, a call at 4000 is answered without a request.
  if (fetched_ && now - fetchedAt_ < maxAgeSeconds) {
    session_.Later([p]() mutable { p.resolve(); });
    return p.task();
  }
  auto srv = session_.serverPtr();
  session_.Run([srv] { return srv->RemoteConfigValues(); },
               [this, p, now](Outcome<std::map<std::string, std::string>> r) mutable {
                 if (!r.ok()) return p.fail(*r.error);
                 fetched_ = std::move(r.value);
                 fetchedAt_ = now;
                 p.resolve();
               });
  return p.task();
}

Task<bool> RemoteConfig::activate() {
  Promise<bool> p;
  session_.Later([this, p]() mutable {
    bool changed = false;
    // Without a successful fetch yet, the active values stay and the answer is false.
    if (fetched_) {
      changed = *fetched_ != active_;
      active_ = *fetched_;
    }
    p.resolve(changed);
  });
  return p.task();
}

std::string RemoteConfig::getString(std::string_view key) const {
  auto it = active_.find(std::string(key));
  return it == active_.end() ? std::string() : it->second;
}

}  // namespace backend
