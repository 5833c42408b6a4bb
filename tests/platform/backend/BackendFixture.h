#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "support/StepUntil.h"

namespace backendtest {

// A private folder that goes away with the test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("citygame-backend-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One backend and a few phones on it, each with its own private folder.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { server = backend::EmbeddedServer::Open(MakeConfig()); }

  virtual backend::Config MakeConfig() {
    auto c = backend::Config::ForTests();
    c.clock = [this] { return clockSeconds; };
    return c;
  }

  engine::Client& AddPhone(const std::string& name = "") {
    engine::ClientOptions o;
    o.name = name.empty() ? "phone" + std::to_string(phones.size() + 1) : name;
    o.dataDir = (dir.path() / o.name).string();
    std::filesystem::create_directories(o.dataDir);
    phones.push_back(std::make_unique<engine::Client>(o));
    backend::Session::Attach(*phones.back(), server);
    return *phones.back();
  }
  // A second run of the same phone: a new client on the same private folder.
  engine::Client& RestartPhone(size_t i) {
    engine::ClientOptions o;
    o.name = phones[i]->name();
    o.dataDir = phones[i]->dataDir();
    phones[i] = std::make_unique<engine::Client>(o);
    backend::Session::Attach(*phones[i], server);
    return *phones[i];
  }

  static backend::Session& S(engine::Client& c) { return *backend::Session::find(c); }

  void StepAll() {
    for (auto& p : phones) p->Step(1.0f / 60.0f);
  }
  // Steps every phone until the task is done, waiting on their inboxes while
  // the backend's worker has answers out; fails the test after a generous deadline.
  template <class T>
  bool Await(const backend::Task<T>& t) {
    std::vector<engine::Client*> all;
    for (auto& p : phones) all.push_back(p.get());
    bool done = testsupport::StepUntil(all, [&] { return t.done(); });
    EXPECT_TRUE(done) << "the request did not complete";
    return done;
  }
  template <class T>
  void ExpectOk(const backend::Task<T>& t) {
    ASSERT_TRUE(Await(t));
    EXPECT_FALSE(t.failed()) << t.error().code << " " << t.error().message;
  }
  template <class T>
  int ErrorCode(const backend::Task<T>& t) {
    if (!Await(t)) return -1;
    return t.failed() ? t.error().code : 0;
  }

  // Registers, opens the link of the newest mail for that address and reloads: a verified, signed-in phone.
  backend::User RegisterVerified(engine::Client& phone, const std::string& email, const std::string& name,
                                 const std::string& password = "secret-pass") {
    auto& auth = S(phone).auth();
    auto created = auth.createUser(email, password);
    ExpectOk(created);
    ExpectOk(auth.setDisplayName(name));
    ExpectOk(auth.sendEmailVerification());
    auto mails = server->Outbox().value;
    EXPECT_FALSE(mails.empty());
    if (!mails.empty()) {
      EXPECT_TRUE(server->OpenVerificationLink(mails.back().link).ok());
    }
    auto reloaded = auth.reload();
    ExpectOk(reloaded);
    return reloaded.done() && !reloaded.failed() ? reloaded.result() : backend::User{};
  }

  backend::User Register(engine::Client& phone, const std::string& email, const std::string& password = "secret-pass") {
    auto t = S(phone).auth().createUser(email, password);
    ExpectOk(t);
    return t.done() && !t.failed() ? t.result() : backend::User{};
  }

  double clockSeconds = 1'700'000'000;
  TempDir dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::vector<std::unique_ptr<engine::Client>> phones;
};

}  // namespace backendtest
