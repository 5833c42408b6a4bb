#pragma once
// One client's connection to the backend: a client service holding its
// accounts, database, storage and remote configuration. Requests go to the
// backend service attached (the embedded one of the installation, an
// in-memory one in tests) and complete in the client's inbox, on a later frame.
#include <memory>
#include <string>
#include <utility>

#include "platform/backend/Auth.h"
#include "platform/backend/Database.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/RemoteConfig.h"
#include "platform/backend/Service.h"
#include "platform/backend/Storage.h"
#include "platform/backend/Task.h"
#include "platform/engine/Event.h"
#include "platform/engine/Inbox.h"

namespace engine {
class Client;
}

namespace backend {

enum class DepStatus { Available, Unavailable };
const char* DepStatusName(DepStatus s);

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The current client's session. A client with none attached gets a logged
  // error and a session whose every request fails as Unavailable, unless the
  // app has chosen the installation's store for them.
  static Session& current();
  static Session* find(engine::Client& client);
  // Gives the client a session on this backend (replacing one it had).
  static std::shared_ptr<Session> Attach(engine::Client& client, std::shared_ptr<Service> server);
  // The app's choice, made once at start: a client without a session gets one
  // on the installation's store (Config::Default(), opened on first use).
  static void UseInstallationStore();

  Session(engine::Client& client, std::shared_ptr<Service> server);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Auth& auth() { return auth_; }
  Database& database() { return database_; }
  Storage& storage() { return storage_; }
  RemoteConfig& remoteConfig() { return remoteConfig_; }
  Service& server() { return *server_; }
  const std::shared_ptr<Service>& serverPtr() const { return server_; }
  const std::string& dataDir() const { return dataDir_; }

  // Available when the backend opened and its libraries work.
  Task<DepStatus> checkDependencies();

  // Runs `work` on the backend (its thread, or the next frame) and hands the
  // result to `done` on this client's main thread, on a later frame.
  template <class W, class D>
  void Run(W work, D done) {
    uint64_t asked = frameNumber();
    if (!server_->runsOnWorker()) {
      lane_.EnqueueAfter(asked, [work = std::move(work), done = std::move(done)]() mutable { done(work()); });
      return;
    }
    // Counted in the inbox until the answer is posted back.
    auto ticket = std::make_shared<engine::Inbox::Ticket>(lane_.Expect(asked));
    server_->Submit([ticket, work = std::move(work), done = std::move(done)]() mutable {
      auto r = std::make_shared<decltype(work())>(work());
      ticket->Post([done = std::move(done), r]() mutable { done(std::move(*r)); });
    });
  }
  // Runs fn on the main thread at the next frame.
  void Later(std::function<void()> fn) { lane_.EnqueueAfter(frameNumber(), std::move(fn)); }
  // A task that fails on the next frame.
  template <class T>
  Task<T> FailLater(Error e) {
    Promise<T> p;
    Later([p, e]() mutable { p.fail(e); });
    return p.task();
  }

 private:
  uint64_t frameNumber() const;

  engine::Client& client_;
  std::shared_ptr<Service> server_;
  engine::InboxLane lane_;  // closed when the session goes: its late answers are dropped
  std::string dataDir_;
  Auth auth_;
  Database database_;
  Storage storage_;
  RemoteConfig remoteConfig_;
};

// The current client's dependency check.
Task<DepStatus> checkDependencies();

}  // namespace backend
