#pragma once
// One client's connection to the backend: a client service holding its
// accounts, database, storage and remote configuration. Requests go to the
// EmbeddedServer and complete in the client's frame hook, on a later frame.
#include <memory>
#include <string>
#include <utility>

#include "platform/backend/Auth.h"
#include "platform/backend/Database.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/Mailbox.h"
#include "platform/backend/RemoteConfig.h"
#include "platform/backend/Storage.h"
#include "platform/backend/Task.h"
#include "platform/engine/Event.h"

namespace engine {
class Client;
}

namespace backend {

enum class DepStatus { Available, Unavailable };
const char* DepStatusName(DepStatus s);

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The current client's session; made on first use with the process's default backend.
  static Session& current();
  static Session* find(engine::Client& client);
  // Gives the client a session on this backend (replacing one it had).
  static std::shared_ptr<Session> Attach(engine::Client& client, std::shared_ptr<EmbeddedServer> server);

  Session(engine::Client& client, std::shared_ptr<EmbeddedServer> server);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Auth& auth() { return auth_; }
  Database& database() { return database_; }
  Storage& storage() { return storage_; }
  RemoteConfig& remoteConfig() { return remoteConfig_; }
  EmbeddedServer& server() { return *server_; }
  const std::shared_ptr<EmbeddedServer>& serverPtr() const { return server_; }
  const std::string& dataDir() const { return dataDir_; }

  // Available when the backend opened and its libraries work.
  Task<DepStatus> checkDependencies();

  // Runs `work` on the backend (its thread, or the next frame) and hands the
  // result to `done` on this client's main thread, on a later frame.
  template <class W, class D>
  void Run(W work, D done) {
    auto mb = mailbox_;
    uint64_t asked = frameNumber();
    if (server_->config().mode == Config::Mode::NextFrame) {
      mb->Post([work = std::move(work), done = std::move(done)]() mutable { done(work()); }, asked);
      return;
    }
    server_->Submit([mb, asked, work = std::move(work), done = std::move(done)]() mutable {
      auto r = std::make_shared<decltype(work())>(work());
      mb->Post([done = std::move(done), r]() mutable { done(std::move(*r)); }, asked);
    });
  }
  // Runs fn on the main thread at the next frame.
  void Later(std::function<void()> fn) { mailbox_->Post(std::move(fn), frameNumber()); }
  // A task that fails on the next frame.
  template <class T>
  Task<T> FailLater(Error e) {
    Promise<T> p;
    Later([p, e]() mutable { p.fail(e); });
    return p.task();
  }

  size_t pendingCompletions() const { return mailbox_->pending(); }

 private:
  uint64_t frameNumber() const;

  engine::Client& client_;
  std::shared_ptr<EmbeddedServer> server_;
  std::shared_ptr<Mailbox> mailbox_;
  std::string dataDir_;
  engine::Subscription frameHook_;
  Auth auth_;
  Database database_;
  Storage storage_;
  RemoteConfig remoteConfig_;
};

// The current client's dependency check.
Task<DepStatus> checkDependencies();

}  // namespace backend
