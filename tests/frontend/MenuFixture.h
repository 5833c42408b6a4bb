#pragma once
// The shipped menu scene on one phone, on an embedded backend in a temporary
// file, with the phone's settings and private folder in files so that a new
// phone on the same folder is the same installation run again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "frontend/AuthManager.h"
#include "frontend/UIManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"
#include "platform/web/WebRequest.h"
#include "support/ContentFixture.h"
#include "support/StepUntil.h"

namespace menutest {

inline const char* const kPassword = "secret-pass";

class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("citygame-menu-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir / "phone");
    auto cfg = backend::Config::ForTests();
    cfg.databasePath = (dir / "backend.sqlite").string();
    cfg.clock = [this] { return clockSeconds; };
    Tune(cfg);
    server = backend::EmbeddedServer::Open(cfg);
    ASSERT_TRUE(server->ok()) << server->failure();
    if (seedDefaultPicture) {
      engine::Texture2D pic(4, 2, {10, 20, 30, 255});
      ASSERT_TRUE(server->SeedObject("Default.png", pic.EncodeToPNG()).ok());
    }
  }
  void TearDown() override {
    CloseMenu();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  virtual void Tune(backend::Config&) {}

  // A new run of the app on this installation, its menu open and started.
  void OpenMenu() {
    CloseMenu();
    engine::ClientOptions o;
    o.name = "phone";
    o.content = testsupport::RepoContent();
    o.dataDir = (dir / "phone").string();
    o.settingsPath = (dir / "phone" / "settings.json").string();
    client = std::make_unique<engine::Client>(o);
    session = backend::Session::Attach(*client, attached ? attached : server);
    scope.emplace(*client);
    ASSERT_TRUE(client->scene().LoadSceneNow("MainMenu"));
    ASSERT_NE(auth(), nullptr);
  }
  void CloseMenu() {
    scope.reset();
    client.reset();
    session.reset();
  }

  frontend::AuthManager* auth() { return client->scene().FindObjectOfType<frontend::AuthManager>(true); }
  frontend::UIManager* ui() { return client->scene().FindObjectOfType<frontend::UIManager>(true); }
  engine::GameObject* Object(const std::string& name) {
    for (auto& go : client->scene().objects())
      if (go && !go->destroyPending() && go->name() == name) return go.get();
    return nullptr;
  }
  template <class F>
  bool StepUntil(F done) {
    return testsupport::StepUntil(*client, std::move(done));
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) client->Step(1.0f / 60);
  }
  // Frames enough for every chain of requests on the next-frame backend.
  void Settle() { Step(40); }
  size_t Logged(std::string_view fragment) { return client->log().CountContaining(fragment); }
  engine::Settings& prefs() { return client->prefs(); }

  // Typing into the menu's fields and pressing its buttons.
  void Type(const engine::Ref<engine::InputField>& f, const std::string& text) { f->SetText(text); }
  void Register(const std::string& email, const std::string& name, const std::string& password = kPassword,
                const std::string& again = "") {
    Type(auth()->usernameRegisterField, name);
    Type(auth()->emailRegisterField, email);
    Type(auth()->passwordRegisterField, password);
    Type(auth()->passwordRegisterVerifyField, again.empty() ? password : again);
    auth()->RegisterButton();
    Settle();
  }
  void SignIn(const std::string& email, const std::string& password = kPassword) {
    Type(auth()->emailLoginField, email);
    Type(auth()->passwordLoginField, password);
    auth()->LoginButton();
    Settle();
  }
  // The newest mail's link, opened in a browser on this machine (the loopback endpoint).
  void OpenNewestLink() {
    auto mails = server->Outbox(1);
    ASSERT_TRUE(mails.ok() && !mails.value.empty());
    auto req = web::WebRequest::Get(mails.value[0].link);
    req->SendWebRequest();
    ASSERT_TRUE(StepUntil([&] { return req->isDone(); }));
    ASSERT_EQ(req->responseCode(), 200) << req->error();
  }
  size_t MailCount() {
    auto mails = server->Outbox(1000);
    return mails.ok() ? mails.value.size() : 0;
  }
  // A stored node, read as the operator would (no access rules between).
  bool Exists(const backend::Path& p) {
    auto r = server->Get(session ? session->auth().sessionToken() : "", p);
    return r.ok() && r.value.exists();
  }

  double clockSeconds = 1'700'000'000;
  bool seedDefaultPicture = true;
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  // What the phone talks to, when not the store itself (a backend that goes down).
  std::shared_ptr<backend::Service> attached;
  std::unique_ptr<engine::Client> client;
  std::shared_ptr<backend::Session> session;
  std::optional<engine::CurrentClientScope> scope;
};

}  // namespace menutest
