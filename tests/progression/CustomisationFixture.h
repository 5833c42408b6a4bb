/*
 * Sets up a private temporary directory, an embedded server, a phone client and a session joining
 * the two for each test. SignIn creates an account, passes it to the state holder and loads the
 * three inventory assets through routines run on the host component. Work on the client moves
 * forward only when a test steps frames, so the Await helpers step until a task or routine has
 * ended. Stored reads the server directly, which lets a test compare what was saved with what the
 * client shows.
 */
#pragma once
// A phone with the shipped inventory assets and the signed-in state holder,
// on a throw-away embedded backend; helpers to build a screen's widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "data/CarDataSO.h"
#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"
#include "support/ContentFixture.h"
#include "support/StepUntil.h"

namespace progressiontest {

// Has no behaviour of its own; Run needs some component on which to start routines.
struct Host : engine::Component {};

class CustomisationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers in the name keep test processes running side by side out of each other's
    // files.
    dir = std::filesystem::temp_directory_path() / ("citygame-custom-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto cfg = backend::Config::ForTests();
    cfg.maxImageSide = 4096;
    // Runs after the defaults above and before the server opens, so an override has the last word
    // on the configuration.
    Tune(cfg);
    server = backend::EmbeddedServer::Open(cfg);
    client = MakePhone("phone");
    session = backend::Session::Attach(*client, server);
    scope.emplace(*client);
    auto* holderGo = client->scene().CreateGameObject("CloudDataManager");
    holder = &holderGo->AddComponent<data::CloudDataManager>();
    host = &client->scene().CreateGameObject("host")->AddComponent<Host>();
    profile = client->assets().Get<data::PlayerData>("PlayerData");
    cars = client->assets().Get<data::CarDataSO>("CarData");
    weapons = client->assets().Get<data::WeaponDataSO>("WeaponData");
    ASSERT_TRUE(profile && cars && weapons);
  }
  // Runs in the reverse of dependency order: the scope ends before its client, and the server goes
  // last. The raw pointers below must not be used after this. The error code keeps a failed
  // directory removal from throwing.
  void TearDown() override {
    scope.reset();
    client.reset();
    session.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  virtual void Tune(backend::Config&) {}

  // The name selects the data directory and settings file, so a second phone needs a different
  // name to have its own state. The caller owns the result and has to attach a session and step it
  // itself, since Step drives only client.
  std::unique_ptr<engine::Client> MakePhone(const std::string& name) {
    engine::ClientOptions o;
    o.name = name;
    o.content = testsupport::RepoContent();
    o.dataDir = (dir / name).string();
    o.settingsPath = (dir / (name + "-settings.json")).string();
    return std::make_unique<engine::Client>(o);
  }

  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) client->Step(1.0f / 60);
  }
  template <class F>
  bool StepUntil(F done) {
    // The qualified name is needed, as a plain StepUntil would find this member again.
    return testsupport::StepUntil(*client, std::move(done));
  }
  template <class T>
  bool Await(const backend::Task<T>& t) {
    // Waits for the end of the task, not its success, so callers also check failed().
    return StepUntil([&] { return t.done(); });
  }
  bool AwaitRoutine(const engine::RoutineHandle& h) {
    return StepUntil([&] { return !h.running(); });
  }

  // Signs up, hands the account to the holder and loads the three assets for it.
  backend::User SignIn(const std::string& email = "player@example.com", const std::string& name = "Player") {
    auto c = session->auth().createUser(email, "secret-pass");
    EXPECT_TRUE(Await(c) && !c.failed());
    auto n = session->auth().setDisplayName(name);
    EXPECT_TRUE(Await(n) && !n.failed());
    // Read only after the display name task has ended, so the copy given to the holder is taken
    // after that change.
    backend::User u = *session->auth().currentUser();
    holder->user = u;
    holder->DBreference = session->database().root();
    Run([&](auto cb) { return data::CloudSave::LoadDataCour(*profile, root(), u, cb); });
    Run([&](auto cb) { return data::CloudSave::LoadDataCour(*cars, root(), u, cb); });
    Run([&](auto cb) { return data::CloudSave::LoadDataCour(*weapons, root(), u, cb); });
    return u;
  }

  // Takes a function that builds the routine around a callback. The result is empty if the
  // callback never ran, otherwise the last value it reported. The callback shares ownership of the
  // result, so a late call still writes to valid memory.
  std::optional<bool> Run(std::function<engine::Routine(data::CloudSave::Callback)> start) {
    auto result = std::make_shared<std::optional<bool>>();
    engine::RoutineHandle h = host->StartRoutine(start([result](bool ok) { *result = ok; }));
    AwaitRoutine(h);
    return *result;
  }

  backend::DatabaseReference root() { return session->database().root(); }
  std::string token() { return session->auth().sessionToken(); }
  // Asks the server with the signed-in user's token, without going through the client's database
  // or stepping frames.
  backend::Snapshot Stored(const backend::Path& p) {
    auto r = server->Get(token(), p);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.value;
  }
  size_t LogCount(std::string_view fragment) { return client->log().CountContaining(fragment); }

  // A child object holding one widget of type T.
  template <class T>
  T* Widget(engine::GameObject& parent, const std::string& name) {
    // Parenting to the given object's transform places the widget below it; the returned pointer
    // does not own the component.
    auto* go = client->scene().CreateGameObject(name, &parent.transform());
    return &go->AddComponent<T>();
  }
  engine::GameObject* Object(engine::GameObject& parent, const std::string& name) {
    return client->scene().CreateGameObject(name, &parent.transform());
  }

  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> client;
  std::shared_ptr<backend::Session> session;
  std::optional<engine::CurrentClientScope> scope;
  // This and the pointers below do not own their objects and are null until SetUp fills them.
  data::CloudDataManager* holder = nullptr;
  Host* host = nullptr;
  data::PlayerData* profile = nullptr;
  data::CarDataSO* cars = nullptr;
  data::WeaponDataSO* weapons = nullptr;
};

}  // namespace progressiontest
