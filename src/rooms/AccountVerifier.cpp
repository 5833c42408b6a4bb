/*
 * Turns a sign-in token into a backend store's verdict on it. Verify goes through Store, which
 * settles under the mutex where the store comes from and remembers the outcome, good or bad, for
 * later calls.
 */
#include "rooms/AccountVerifier.h"

#include "platform/engine/Log.h"

namespace rooms {

AccountVerifier::AccountVerifier(std::shared_ptr<backend::EmbeddedServer> store) : store_(std::move(store)) {}

AccountVerifier::AccountVerifier(backend::Config config) : config_(std::move(config)) {}

std::shared_ptr<AccountVerifier> AccountVerifier::ForProcess() {
  auto v = std::make_shared<AccountVerifier>(std::shared_ptr<backend::EmbeddedServer>());
  // The null store passed above leaves the choice to this flag, which Store() reads on first use.
  v->processDefault_ = true;
  return v;
}

std::shared_ptr<backend::EmbeddedServer> AccountVerifier::Store() {
  std::lock_guard lock(mu_);
  // The lock is held through the opening, so two first tokens arriving together open one store.
  // After a failure this returns null without another try.
  if (store_ || failed_ || (!config_ && !processDefault_)) return store_;
  auto s = processDefault_ ? backend::EmbeddedServer::ProcessDefault() : backend::EmbeddedServer::Open(*config_);
  if (!s || !s->ok()) {
    // Every signed-in player is refused until the service restarts with a working store.
    std::string path = s ? s->config().databasePath : "";
    engine::ProcessLog().Write(engine::LogLevel::Error, "account check: the backend store '" + path +
                                                            "' does not open: " + (s ? s->failure() : "none"));
    failed_ = true;
    return nullptr;
  }
  store_ = std::move(s);
  return store_;
}

std::optional<std::string> AccountVerifier::Verify(const std::string& token) {
  auto store = Store();
  if (!store) return std::nullopt;
  return store->VerifyIdToken(token);
}

}  // namespace rooms
