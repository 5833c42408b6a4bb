/*
 * Finds or creates the backend session of the current client and delivers its answers through that
 * client's inbox. current() returns the attached session, or else attaches one, on the
 * installation's store if the app chose it and otherwise on a service that refuses requests. Work
 * goes out through Run and Later, and its results come back through lane_, which closes when the
 * session is destroyed.
 */
#include "platform/backend/Session.h"

#include <atomic>
#include <chrono>

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace backend {

namespace {

std::atomic<bool> gInstallationStore{false};

// What a phone with no backend attached talks to: every request fails as Unavailable.
class UnattachedService : public Service {
 public:
  bool ok() const override { return false; }
  // A real clock even here, since RemoteConfig::fetch reads the time before it makes its request.
  double now() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  bool runsOnWorker() const override { return false; }
  // Session::Run does not come here, because runsOnWorker() is false; a direct caller gets its job
  // run at once, on its own thread.
  void Submit(std::function<void()> job) override { job(); }

  Outcome<SignInGrant> CreateUser(const std::string&, const std::string&) override { return Fail<SignInGrant>(); }
  Outcome<SignInGrant> SignIn(const std::string&, const std::string&) override { return Fail<SignInGrant>(); }
  void SignOut(const std::string&) override {}
  Outcome<User> Reload(const std::string&) override { return Fail<User>(); }
  Outcome<User> SetDisplayName(const std::string&, const std::string&) override { return Fail<User>(); }
  Outcome<Nothing> SendEmailVerification(const std::string&) override { return Fail<Nothing>(); }
  Outcome<Nothing> DeleteUser(const std::string&) override { return Fail<Nothing>(); }
  Outcome<std::string> IssueIdToken(const std::string&) override { return Fail<std::string>(); }
  Outcome<Snapshot> Get(const std::string&, const Path&) override { return Fail<Snapshot>(); }
  Outcome<Nothing> Set(const std::string&, const Path&, const engine::Json&) override { return Fail<Nothing>(); }
  Outcome<Nothing> SetRawJson(const std::string&, const Path&, const std::string&) override { return Fail<Nothing>(); }
  Outcome<Nothing> Update(const std::string&, const Path&, const std::vector<std::pair<Path, engine::Json>>&) override {
    return Fail<Nothing>();
  }
  Outcome<Nothing> Remove(const std::string&, const Path&) override { return Fail<Nothing>(); }
  Outcome<TxState> TransactionRead(const std::string&, const Path&) override { return Fail<TxState>(); }
  Outcome<TxCommit> TransactionCommit(const std::string&, const Path&, const std::optional<tree::Node>&,
                                      const engine::Json&) override {
    return Fail<TxCommit>();
  }
  Outcome<std::string> DownloadUrl(const std::string&) override { return Fail<std::string>(); }
  Outcome<Nothing> PutObject(const std::string&, const std::string&, const std::vector<uint8_t>&) override {
    return Fail<Nothing>();
  }
  Outcome<std::map<std::string, std::string>> RemoteConfigValues() override {
    return Fail<std::map<std::string, std::string>>();
  }

 private:
  template <class T>
  static Outcome<T> Fail() {
    return Outcome<T>::Fail(Error{Unavailable, "No backend is attached to this phone."});
  }
};

}  // namespace

const char* DepStatusName(DepStatus s) { return s == DepStatus::Available ? "Available" : "Unavailable"; }

// Affects only clients that have no session yet when current() is called; existing sessions keep
// their service.
void Session::UseInstallationStore() { gInstallationStore = true; }

Session& Session::current() {
  engine::Client& c = engine::Client::current();
  if (auto* s = c.FindService<Session>()) return *s;
  if (gInstallationStore) return *Attach(c, EmbeddedServer::ProcessDefault());
  // The refusing session is attached too, so later calls find it and the error is not logged again
  // for each request.
  engine::LogError("No backend is attached to phone '{0}': its backend requests fail", c.name());
  return *Attach(c, std::make_shared<UnattachedService>());
}

// Attaches nothing, unlike current(): null means the client has no session.
Session* Session::find(engine::Client& client) { return client.FindService<Session>(); }

std::shared_ptr<Session> Session::Attach(engine::Client& client, std::shared_ptr<Service> server) {
  // Makes this client the current one while its session is built and set, so lookups made
  // meanwhile resolve to it.
  engine::CurrentClientScope scope(client);
  auto s = std::make_shared<Session>(client, std::move(server));
  client.SetService<Session>(s);
  return s;
}

// The four parts receive *this before construction ends; server_, lane_ and dataDir_ are declared
// ahead of them and so are ready by then.
Session::Session(engine::Client& client, std::shared_ptr<Service> server)
    : client_(client),
      server_(std::move(server)),
      lane_(client.inboxPtr()),
      dataDir_(client.dataDir()),
      auth_(*this),
      database_(*this),
      storage_(*this),
      remoteConfig_(*this) {}

// Closed before the members are destroyed, since queued callbacks hold pointers to parts such as
// remoteConfig_.
Session::~Session() { lane_.Close(); }

uint64_t Session::frameNumber() const { return client_.frameNumber(); }

Task<DepStatus> Session::checkDependencies() {
  Promise<DepStatus> p;
  // Asked at once on the calling thread; only the answer waits for a later frame.
  bool ok = server_->ok();
  Later([p, ok]() mutable { p.resolve(ok ? DepStatus::Available : DepStatus::Unavailable); });
  return p.task();
}

Task<DepStatus> checkDependencies() { return Session::current().checkDependencies(); }

}  // namespace backend
