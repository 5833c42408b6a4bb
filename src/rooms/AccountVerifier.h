#pragma once
// The room service's identity check: a sign-in token from a phone's hello is
// checked against the accounts of a backend store, so "UserId" in a room is
// the account id. The store opens on the first token, so a service that only
// ever sees guests creates no file.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/backend/Config.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/net/RoomServer.h"

namespace rooms {

class AccountVerifier : public net::IdentityVerifier {
 public:
  // Checks against a store already open (the game's own, in one process).
  explicit AccountVerifier(std::shared_ptr<backend::EmbeddedServer> store);
  // Opens the store of this configuration when the first token arrives.
  explicit AccountVerifier(backend::Config config);
  // The process's backend (EmbeddedServer::ProcessDefault), taken on first use.
  static std::shared_ptr<AccountVerifier> ForProcess();

  std::optional<std::string> Verify(const std::string& token) override;

 private:
  std::shared_ptr<backend::EmbeddedServer> Store();

  std::mutex mu_;
  std::optional<backend::Config> config_;
  bool processDefault_ = false;
  std::shared_ptr<backend::EmbeddedServer> store_;
  bool failed_ = false;
};

}  // namespace rooms
