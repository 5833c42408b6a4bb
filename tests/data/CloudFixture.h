/*
 * Gives data tests a client and a server in one process and the means to drive them frame by
 * frame. SetUp builds the directory, server, client, session and host in that order, since later
 * parts use earlier ones, and TearDown lets go of them before it deletes the directory. Nobody is
 * signed in until a test calls SignUp. Pending routines and backend tasks move on while frames are
 * stepped, whereas Stored and Put ask the server directly.
 */
#pragma once
// A phone with the repository's inventory assets, signed in to a throw-away
// embedded backend, with a host object for routines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "data/CarDataSO.h"
#include "data/CloudSave.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "support/ContentFixture.h"
#include "support/StepUntil.h"

namespace datatest {

// Has no behaviour of its own; routines need a component to run on.
struct Host : engine::Component {};

class CloudFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random parts keep test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("citygame-data-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto cfg = backend::Config::ForTests();
    // Reads the member at each call, so a test can move the server's time by changing
    // clockSeconds.
    cfg.clock = [this] { return clockSeconds; };
    // Runs after the defaults and before the server opens, so an override has the last word on the
    // configuration.
    Tune(cfg);
    server = backend::EmbeddedServer::Open(cfg);
    engine::ClientOptions o;
    o.name = "phone";
    o.content = testsupport::RepoContent();
    o.dataDir = dir.string();
    client = std::make_unique<engine::Client>(o);
    session = backend::Session::Attach(*client, server);
    scope.emplace(*client);
    host = &client->scene().CreateGameObject("host")->AddComponent<Host>();
    profile = client->assets().Get<data::PlayerData>("PlayerData");
    cars = client->assets().Get<data::CarDataSO>("CarData");
    weapons = client->assets().Get<data::WeaponDataSO>("WeaponData");
    ASSERT_TRUE(profile && cars && weapons);
  }
  void TearDown() override {
    // The scope was built on the client, so it ends before the client does.
    scope.reset();
    client.reset();
    session.reset();
    server.reset();
    // With an error code, remove_all reports a failure here instead of throwing, so a file that
    // cannot be deleted does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  virtual void Tune(backend::Config&) {}

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) client->Step(1.0f / 60);
  }
  // Steps until the condition holds, waiting on the phone's inbox while work (loopback HTTP) is out.
  template <class F>
  bool StepUntil(F done) {
    return testsupport::StepUntil(*client, std::move(done));
  }
  template <class T>
  bool Await(const backend::Task<T>& t) {
    return StepUntil([&] { return t.done(); });
  }

  backend::User SignUp(const std::string& email = "player@example.com", const std::string& name = "Player") {
    auto c = session->auth().createUser(email, "secret-pass");
    EXPECT_TRUE(Await(c) && !c.failed());
    auto n = session->auth().setDisplayName(name);
    EXPECT_TRUE(Await(n) && !n.failed());
    return *session->auth().currentUser();
  }

  // Runs a routine on the host to its end; the callback's value, or nothing if it never called.
  std::optional<bool> Run(std::function<engine::Routine(data::CloudSave::Callback)> start) {
    // The callback shares ownership of the result, so a call that arrives after this method has
    // stopped waiting still writes to live memory.
    auto result = std::make_shared<std::optional<bool>>();
    engine::RoutineHandle h = host->StartRoutine(start([result](bool ok) { *result = ok; }));
    StepUntil([&] { return !h.running(); });
    return *result;
  }

  backend::DatabaseReference root() { return session->database().root(); }
  // Asked anew on each use, so Stored and Put follow a later sign-in.
  std::string token() { return session->auth().sessionToken(); }
  // Straight to the store, as the signed-in user.
  backend::Snapshot Stored(const backend::Path& p) {
    auto r = server->Get(token(), p);
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.value;
  }
  void Put(const backend::Path& p, const std::string& json) {
    auto r = server->SetRawJson(token(), p, json);
    ASSERT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  }
  size_t LogCount(std::string_view fragment) { return client->log().CountContaining(fragment); }

  double clockSeconds = 1'700'000'000;
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> client;
  std::shared_ptr<backend::Session> session;
  std::optional<engine::CurrentClientScope> scope;
  // These raw pointers are borrowed from the client and must not be used once it is reset.
  Host* host = nullptr;
  data::PlayerData* profile = nullptr;
  data::CarDataSO* cars = nullptr;
  data::WeaponDataSO* weapons = nullptr;
};

}  // namespace datatest
