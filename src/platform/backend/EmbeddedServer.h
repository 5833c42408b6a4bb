#pragma once
// The embedded backend of one installation: accounts, the database tree,
// stored files and remote configuration in one SQLite file, plus the loopback
// HTTP endpoint for download addresses and verification links. Clients reach
// it through their Session; the operator's tools and other services (the room
// service's identity check) may call it directly from any thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend/AccountStore.h"
#include "platform/backend/BlobStore.h"
#include "platform/backend/Config.h"
#include "platform/backend/ConfigStore.h"
#include "platform/backend/Error.h"
#include "platform/backend/HttpEndpoint.h"
#include "platform/backend/Service.h"
#include "platform/backend/Path.h"
#include "platform/backend/Snapshot.h"
#include "platform/backend/SqliteDb.h"
#include "platform/backend/Tree.h"
#include "platform/backend/TreeStore.h"
#include "platform/backend/User.h"
#include "platform/engine/Json.h"

namespace backend {

class EmbeddedServer : public Service {
 public:
  // Opens (creating) the store. A file already open in this process is shared.
  // Never null; ok() tells whether it works.
  static std::shared_ptr<EmbeddedServer> Open(Config config);
  // The installation's backend (Config::Default() unless one was set).
  static std::shared_ptr<EmbeddedServer> ProcessDefault();
  static void SetProcessDefault(std::shared_ptr<EmbeddedServer> server);

  explicit EmbeddedServer(Config config);
  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  bool ok() const override { return ok_; }
  bool runsOnWorker() const override { return config_.mode == Config::Mode::Worker; }
  const std::string& failure() const { return failure_; }
  const Config& config() const { return config_; }
  double now() const override;

  // Worker mode: runs the job on the backend's thread, in submission order.
  void Submit(std::function<void()> job) override;

  // Accounts. Tokens are kept-sign-in tokens of the session asking.
  Outcome<SignInGrant> CreateUser(const std::string& email, const std::string& password) override;
  Outcome<SignInGrant> SignIn(const std::string& email, const std::string& password) override;
  void SignOut(const std::string& token) override;
  Outcome<User> Reload(const std::string& token) override;
  Outcome<User> SetDisplayName(const std::string& token, const std::string& name) override;
  Outcome<Nothing> SendEmailVerification(const std::string& token) override;
  Outcome<Nothing> DeleteUser(const std::string& token) override;
  Outcome<std::string> IssueIdToken(const std::string& token) override;
  // The account id an id token proves, or nothing when it is forged, expired or its account is gone.
  std::optional<std::string> VerifyIdToken(const std::string& idToken);
  // The account it proves as it stands in the store now (another service's check of a player).
  std::optional<User> UserOfIdToken(const std::string& idToken);

  // Database.
  Outcome<Snapshot> Get(const std::string& token, const Path& path) override;
  Outcome<Nothing> Set(const std::string& token, const Path& path, const engine::Json& value) override;
  Outcome<Nothing> SetRawJson(const std::string& token, const Path& path, const std::string& json) override;
  Outcome<Nothing> Update(const std::string& token, const Path& base,
                          const std::vector<std::pair<Path, engine::Json>>& children) override;
  Outcome<Nothing> Remove(const std::string& token, const Path& path) override;
  Outcome<TxState> TransactionRead(const std::string& token, const Path& path) override;
  Outcome<TxCommit> TransactionCommit(const std::string& token, const Path& path,
                                      const std::optional<tree::Node>& expected, const engine::Json& value) override;

  // Storage.
  Outcome<std::string> DownloadUrl(const std::string& objectName) override;
  Outcome<Nothing> PutObject(const std::string& token, const std::string& objectName,
                             const std::vector<uint8_t>& bytes) override;

  // Remote configuration.
  Outcome<std::map<std::string, std::string>> RemoteConfigValues() override;

  // The operator's tools.
  Outcome<std::vector<Mail>> Outbox(size_t limit = 100);
  // Opens a verification link as a browser would, without the endpoint.
  Outcome<Nothing> OpenVerificationLink(const std::string& link);
  Outcome<Nothing> SetRemoteConfig(const std::string& key, const std::string& value);
  Outcome<Nothing> SeedObject(const std::string& objectName, const std::vector<uint8_t>& bytes);
  Outcome<std::vector<std::pair<std::string, size_t>>> ListObjects();

  // "http://127.0.0.1:<port>", starting the endpoint on first use.
  Outcome<std::string> EndpointBase();

 private:
  template <class T, class F>
  Outcome<T> Locked(F&& f);
  template <class J>
  Outcome<Nothing> SetValue(const std::string& token, const Path& path, const J& value);
  std::optional<User> Who(const std::string& token);
  Outcome<Nothing> WriteAll(const std::optional<User>& who, std::vector<std::pair<Path, std::optional<tree::Node>>> writes);
  // The same inside a transaction the caller has opened.
  Outcome<Nothing> WriteAllIn(const std::optional<User>& who,
                              std::vector<std::pair<Path, std::optional<tree::Node>>> writes);
  std::optional<Error> CheckImage(const std::string& objectName, const std::vector<uint8_t>& bytes) const;
  Outcome<std::string> EndpointBaseLocked();
  HttpEndpoint::Response Serve(const HttpEndpoint::Request& req);
  void WorkerLoop(std::shared_ptr<std::atomic<bool>> alive);
  void SeedRemoteConfig();

  Config config_;
  bool ok_ = false;
  std::string failure_;
  std::recursive_mutex mu_;
  int depth_ = 0;  // nested requests under mu_
  SqliteDb db_;
  std::vector<uint8_t> key_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<TreeStore> tree_;
  std::unique_ptr<BlobStore> blobs_;
  std::unique_ptr<ConfigStore> remoteConfig_;
  HttpEndpoint endpoint_;

  std::mutex jobsMu_;
  std::condition_variable jobsCv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);  // false once destroyed
  std::thread worker_;
};

}  // namespace backend
