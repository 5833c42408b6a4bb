/*
 * Wraps a shared EmbeddedServer behind the Service interface and decides per request whether to
 * forward it or answer with an Unavailable error. The flag is read once on entry to each request,
 * so a flip affects the next request and not one already inside the store. Going down never
 * touches the store itself: what was written before an outage is there again once the flag is
 * cleared.
 */
#pragma once
// A backend that can go out of reach: it answers from a real embedded store
// until `down` is set, then every request fails as the network would. With
// `broken` its dependency check fails as well.
#include <atomic>
#include <memory>

#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/Service.h"

namespace menutest {

class DownBackend : public backend::Service {
 public:
  // Ownership is shared, so a test can keep its own pointer and go on inspecting the store while
  // this object reports it unreachable. The pointer must not be null, because the methods use it
  // without a check.
  explicit DownBackend(std::shared_ptr<backend::EmbeddedServer> store) : store_(std::move(store)) {}

  // Atomic so that one thread can flip them while a job running on another reads them. The two are
  // independent: broken alone leaves the requests working.
  std::atomic<bool> down{false}, broken{false};

  // Does not look at down. With only down set, the check still passes and the failure shows up
  // later, on the first request.
  bool ok() const override { return !broken && store_->ok(); }
  double now() const override { return store_->now(); }
  bool runsOnWorker() const override { return store_->runsOnWorker(); }
  // Jobs are handed on even during an outage. The job is what calls the methods below, so it has
  // to run for its caller to receive the failed outcome; dropping it would leave that caller with
  // no answer.
  void Submit(std::function<void()> job) override { store_->Submit(std::move(job)); }

  backend::Outcome<backend::SignInGrant> CreateUser(const std::string& e, const std::string& p) override {
    // Only the chosen branch of the conditional is evaluated, so while down the store is not
    // called and no user is created. The other requests follow the same pattern.
    return down ? Fail<backend::SignInGrant>() : store_->CreateUser(e, p);
  }
  backend::Outcome<backend::SignInGrant> SignIn(const std::string& e, const std::string& p) override {
    return down ? Fail<backend::SignInGrant>() : store_->SignIn(e, p);
  }
  void SignOut(const std::string& t) override {
    // There is no outcome to return, so during an outage the caller gets no sign that the store
    // was not told.
    if (!down) store_->SignOut(t);
  }
  backend::Outcome<backend::User> Reload(const std::string& t) override {
    return down ? Fail<backend::User>() : store_->Reload(t);
  }
  backend::Outcome<backend::User> SetDisplayName(const std::string& t, const std::string& n) override {
    return down ? Fail<backend::User>() : store_->SetDisplayName(t, n);
  }
  backend::Outcome<backend::Nothing> SendEmailVerification(const std::string& t) override {
    return down ? Fail<backend::Nothing>() : store_->SendEmailVerification(t);
  }
  backend::Outcome<backend::Nothing> DeleteUser(const std::string& t) override {
    return down ? Fail<backend::Nothing>() : store_->DeleteUser(t);
  }
  backend::Outcome<std::string> IssueIdToken(const std::string& t) override {
    return down ? Fail<std::string>() : store_->IssueIdToken(t);
  }
  backend::Outcome<backend::Snapshot> Get(const std::string& t, const backend::Path& p) override {
    return down ? Fail<backend::Snapshot>() : store_->Get(t, p);
  }
  backend::Outcome<backend::Nothing> Set(const std::string& t, const backend::Path& p, const engine::Json& v) override {
    return down ? Fail<backend::Nothing>() : store_->Set(t, p, v);
  }
  backend::Outcome<backend::Nothing> SetRawJson(const std::string& t, const backend::Path& p,
                                                const std::string& j) override {
    return down ? Fail<backend::Nothing>() : store_->SetRawJson(t, p, j);
  }
  backend::Outcome<backend::Nothing> Update(const std::string& t, const backend::Path& b,
                                            const std::vector<std::pair<backend::Path, engine::Json>>& c) override {
    // The batch is refused before any of it reaches the store, so an outage cannot leave it half
    // applied.
    return down ? Fail<backend::Nothing>() : store_->Update(t, b, c);
  }
  backend::Outcome<backend::Nothing> Remove(const std::string& t, const backend::Path& p) override {
    return down ? Fail<backend::Nothing>() : store_->Remove(t, p);
  }
  backend::Outcome<TxState> TransactionRead(const std::string& t, const backend::Path& p) override {
    return down ? Fail<TxState>() : store_->TransactionRead(t, p);
  }
  backend::Outcome<TxCommit> TransactionCommit(const std::string& t, const backend::Path& p,
                                               const std::optional<backend::tree::Node>& e,
                                               const engine::Json& v) override {
    // Read and commit test the flag separately. If it is set between them, the read has succeeded
    // and the commit fails, leaving the stored value as it was.
    return down ? Fail<TxCommit>() : store_->TransactionCommit(t, p, e, v);
  }
  backend::Outcome<std::string> DownloadUrl(const std::string& o) override {
    return down ? Fail<std::string>() : store_->DownloadUrl(o);
  }
  backend::Outcome<backend::Nothing> PutObject(const std::string& t, const std::string& o,
                                               const std::vector<uint8_t>& b) override {
    return down ? Fail<backend::Nothing>() : store_->PutObject(t, o, b);
  }
  backend::Outcome<std::map<std::string, std::string>> RemoteConfigValues() override {
    return down ? Fail<std::map<std::string, std::string>>() : store_->RemoteConfigValues();
  }

 private:
  // Templated on the payload so that both branches of each conditional have the same Outcome type.
  template <class T>
  static backend::Outcome<T> Fail() {
    return backend::Outcome<T>::Fail(backend::Error{backend::Unavailable, "The backend cannot be reached."});
  }
  std::shared_ptr<backend::EmbeddedServer> store_;
};

}  // namespace menutest
