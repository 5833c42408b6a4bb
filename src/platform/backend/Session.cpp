#include "platform/backend/Session.h"

#include "platform/engine/Client.h"

namespace backend {

const char* DepStatusName(DepStatus s) { return s == DepStatus::Available ? "Available" : "Unavailable"; }

Session& Session::current() {
  engine::Client& c = engine::Client::current();
  if (auto* s = c.FindService<Session>()) return *s;
  return *Attach(c, EmbeddedServer::ProcessDefault());
}

Session* Session::find(engine::Client& client) { return client.FindService<Session>(); }

std::shared_ptr<Session> Session::Attach(engine::Client& client, std::shared_ptr<EmbeddedServer> server) {
  engine::CurrentClientScope scope(client);
  auto s = std::make_shared<Session>(client, std::move(server));
  client.SetService<Session>(s);
  return s;
}

Session::Session(engine::Client& client, std::shared_ptr<EmbeddedServer> server)
    : client_(client),
      server_(std::move(server)),
      mailbox_(std::make_shared<Mailbox>()),
      dataDir_(client.dataDir()),
      auth_(*this),
      database_(*this),
      storage_(*this),
      remoteConfig_(*this) {
  frameHook_ = client.AddFrameHook([mb = mailbox_, &client] { mb->Drain(client.frameNumber()); });
}

Session::~Session() {
  frameHook_.Reset();
  mailbox_->Close();
}

uint64_t Session::frameNumber() const { return client_.frameNumber(); }

Task<DepStatus> Session::checkDependencies() {
  Promise<DepStatus> p;
  bool ok = server_->ok();
  Later([p, ok]() mutable { p.resolve(ok ? DepStatus::Available : DepStatus::Unavailable); });
  return p.task();
}

Task<DepStatus> checkDependencies() { return Session::current().checkDependencies(); }

}  // namespace backend
