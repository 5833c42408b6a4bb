#pragma once
// What a client's session asks of a backend. The embedded one (EmbeddedServer)
// answers from the installation's file; another implementation (a network
// server shared by several game processes, a test double) can stand beside it.
// Calls come from the backend's worker or the asking client's thread, never
// two at once from one session.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/AccountStore.h"
#include "platform/backend/Error.h"
#include "platform/backend/Path.h"
#include "platform/backend/Snapshot.h"
#include "platform/backend/Tree.h"
#include "platform/backend/User.h"
#include "platform/engine/Json.h"

namespace backend {

class Service {
 public:
  virtual ~Service() = default;

  // Whether it works at all (the dependency check), and its clock.
  virtual bool ok() const = 0;
  virtual double now() const = 0;
  // True: requests are handed to Submit and answered from another thread.
  // False: they run on the asking client's thread at its next frame.
  virtual bool runsOnWorker() const = 0;
  virtual void Submit(std::function<void()> job) = 0;

  // Accounts. Tokens are kept-sign-in tokens of the session asking.
  virtual Outcome<SignInGrant> CreateUser(const std::string& email, const std::string& password) = 0;
  virtual Outcome<SignInGrant> SignIn(const std::string& email, const std::string& password) = 0;
  virtual void SignOut(const std::string& token) = 0;
  virtual Outcome<User> Reload(const std::string& token) = 0;
  virtual Outcome<User> SetDisplayName(const std::string& token, const std::string& name) = 0;
  virtual Outcome<Nothing> SendEmailVerification(const std::string& token) = 0;
  virtual Outcome<Nothing> DeleteUser(const std::string& token) = 0;
  virtual Outcome<std::string> IssueIdToken(const std::string& token) = 0;

  // Database.
  virtual Outcome<Snapshot> Get(const std::string& token, const Path& path) = 0;
  virtual Outcome<Nothing> Set(const std::string& token, const Path& path, const engine::Json& value) = 0;
  virtual Outcome<Nothing> SetRawJson(const std::string& token, const Path& path, const std::string& json) = 0;
  virtual Outcome<Nothing> Update(const std::string& token, const Path& base,
                                  const std::vector<std::pair<Path, engine::Json>>& children) = 0;
  virtual Outcome<Nothing> Remove(const std::string& token, const Path& path) = 0;
  struct TxState {
    std::optional<tree::Node> current;
  };
  virtual Outcome<TxState> TransactionRead(const std::string& token, const Path& path) = 0;
  // Commits when the node still holds `expected`; otherwise gives back what it holds now.
  struct TxCommit {
    bool committed = false;
    std::optional<tree::Node> current;
  };
  virtual Outcome<TxCommit> TransactionCommit(const std::string& token, const Path& path,
                                              const std::optional<tree::Node>& expected,
                                              const engine::Json& value) = 0;

  // Storage.
  virtual Outcome<std::string> DownloadUrl(const std::string& objectName) = 0;
  virtual Outcome<Nothing> PutObject(const std::string& token, const std::string& objectName,
                                     const std::vector<uint8_t>& bytes) = 0;

  // Remote configuration.
  virtual Outcome<std::map<std::string, std::string>> RemoteConfigValues() = 0;
};

}  // namespace backend
