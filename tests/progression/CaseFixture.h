/*
 * Builds what the case tests run on: a backend file in a temporary folder, a service in front of
 * it that refuses chosen requests, and phones whose sessions share that service. SignedIn opens a
 * phone, creates the account or signs in to it, and then opens the same folder again, so a test
 * receives an app that starts with a stored session. Requests of the phones go through the
 * refusing service, while Stored and the set-up calls speak to the server directly and are not
 * touched by `fail`.
 */
#pragma once
// Phones on the shipped menu scene, signed in to one verified account on a
// real embedded backend in a temporary file, with the simulated ad network.
// The backend sits behind a wrapper that can fail chosen requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "data/CarDataSO.h"
#include "data/CloudSave.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "frontend/AdsManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/Service.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"
#include "platform/services/ClientServices.h"
#include "platform/services/LocalAdService.h"
#include "progression/CaseManager.h"
#include "progression/PlayerLevelManager.h"
#include "support/ContentFixture.h"
#include "support/StepUntil.h"

namespace casetest {

// Used both to create the account and to sign in on a further phone, so the two always agree.
inline const char* const kPassword = "secret-pass";

// Forwards to the embedded backend; a request whose kind and path match `fail` fails instead.
class FailingService : public backend::Service {
 public:
  explicit FailingService(std::shared_ptr<backend::EmbeddedServer> s) : s_(std::move(s)) {}
  // kind: "get", "set", "setRaw", "update", "remove", "tx"; path joined by "/".
  std::function<bool(const std::string& kind, const std::string& path)> fail;
  // Counts the requests refused so far, so a test can tell whether its predicate ever matched.
  int failures = 0;

  // Injection covers the calls that carry a backend::Path. Account, storage and configuration
  // calls go through unchanged.
  bool ok() const override { return s_->ok(); }
  double now() const override { return s_->now(); }
  bool runsOnWorker() const override { return s_->runsOnWorker(); }
  void Submit(std::function<void()> job) override { s_->Submit(std::move(job)); }
  backend::Outcome<backend::SignInGrant> CreateUser(const std::string& e, const std::string& p) override {
    return s_->CreateUser(e, p);
  }
  backend::Outcome<backend::SignInGrant> SignIn(const std::string& e, const std::string& p) override {
    return s_->SignIn(e, p);
  }
  void SignOut(const std::string& t) override { s_->SignOut(t); }
  backend::Outcome<backend::User> Reload(const std::string& t) override { return s_->Reload(t); }
  backend::Outcome<backend::User> SetDisplayName(const std::string& t, const std::string& n) override {
    return s_->SetDisplayName(t, n);
  }
  backend::Outcome<backend::Nothing> SendEmailVerification(const std::string& t) override {
    return s_->SendEmailVerification(t);
  }
  backend::Outcome<backend::Nothing> DeleteUser(const std::string& t) override { return s_->DeleteUser(t); }
  backend::Outcome<std::string> IssueIdToken(const std::string& t) override { return s_->IssueIdToken(t); }
  backend::Outcome<backend::Snapshot> Get(const std::string& t, const backend::Path& p) override {
    // The check comes before the forwarding, so a refused request does not reach the database at
    // all.
    if (Fails("get", p)) return backend::Outcome<backend::Snapshot>::Fail(Injected());
    return s_->Get(t, p);
  }
  backend::Outcome<backend::Nothing> Set(const std::string& t, const backend::Path& p, const engine::Json& v) override {
    if (Fails("set", p)) return backend::Outcome<backend::Nothing>::Fail(Injected());
    return s_->Set(t, p, v);
  }
  backend::Outcome<backend::Nothing> SetRawJson(const std::string& t, const backend::Path& p,
                                                const std::string& j) override {
    if (Fails("setRaw", p)) return backend::Outcome<backend::Nothing>::Fail(Injected());
    return s_->SetRawJson(t, p, j);
  }
  backend::Outcome<backend::Nothing> Update(const std::string& t, const backend::Path& b,
                                            const std::vector<std::pair<backend::Path, engine::Json>>& c) override {
    // The predicate sees the base path alone, not the paths of the single changes under it.
    if (Fails("update", b)) return backend::Outcome<backend::Nothing>::Fail(Injected());
    return s_->Update(t, b, c);
  }
  backend::Outcome<backend::Nothing> Remove(const std::string& t, const backend::Path& p) override {
    if (Fails("remove", p)) return backend::Outcome<backend::Nothing>::Fail(Injected());
    return s_->Remove(t, p);
  }
  backend::Outcome<TxState> TransactionRead(const std::string& t, const backend::Path& p) override {
    // Reading and committing share the kind "tx", so a predicate that goes by kind and path stops
    // a transaction at its read. To let the read pass and fail the commit, the predicate has to
    // keep a count of its own.
    if (Fails("tx", p)) return backend::Outcome<TxState>::Fail(Injected());
    return s_->TransactionRead(t, p);
  }
  backend::Outcome<TxCommit> TransactionCommit(const std::string& t, const backend::Path& p,
                                               const std::optional<backend::tree::Node>& e,
                                               const engine::Json& v) override {
    if (Fails("tx", p)) return backend::Outcome<TxCommit>::Fail(Injected());
    return s_->TransactionCommit(t, p, e, v);
  }
  backend::Outcome<std::string> DownloadUrl(const std::string& n) override { return s_->DownloadUrl(n); }
  backend::Outcome<backend::Nothing> PutObject(const std::string& t, const std::string& n,
                                               const std::vector<uint8_t>& b) override {
    return s_->PutObject(t, n, b);
  }
  backend::Outcome<std::map<std::string, std::string>> RemoteConfigValues() override {
    return s_->RemoteConfigValues();
  }

 private:
  // Joins the path without a leading slash, so {"users", "u1", "PlayerData"} becomes
  // "users/u1/PlayerData". With no predicate set nothing is refused, and the counter rises just
  // when the predicate says yes.
  bool Fails(const char* kind, const backend::Path& p) {
    if (!fail) return false;
    std::string joined;
    for (auto& seg : p) joined += (joined.empty() ? "" : "/") + seg;
    if (!fail(kind, joined)) return false;
    ++failures;
    return true;
  }
  static backend::Error Injected() { return backend::MakeError(backend::Unavailable, "injected failure"); }
  std::shared_ptr<backend::EmbeddedServer> s_;
};

// One phone: its client, session and ad network, its own folder.
struct Phone {
  std::string dir;
  // Members are destroyed from the last to the first, so this struct lets go of the ad network and
  // the session before the client.
  std::unique_ptr<engine::Client> client;
  std::shared_ptr<backend::Session> session;
  std::shared_ptr<services::LocalAdService> ads;

  engine::Scene& scene() { return client->scene(); }
  // Looked up in the scene at each call rather than kept, so the pointer does not go stale when a
  // scene is loaded.
  progression::CaseManager* cases() { return scene().FindObjectOfType<progression::CaseManager>(true); }
  progression::PlayerLevelManager* levels() { return scene().FindObjectOfType<progression::PlayerLevelManager>(true); }
  // The assets belong to this phone's client. Two phones therefore hold separate copies, and
  // comparing them shows what really travelled through the cloud.
  data::PlayerData* profile() { return client->assets().Get<data::PlayerData>("PlayerData"); }
  data::WeaponDataSO* weapons() { return client->assets().Get<data::WeaponDataSO>("WeaponData"); }
  data::CarDataSO* cars() { return client->assets().Get<data::CarDataSO>("CarData"); }
  // Counts the entries that contain the fragment. A test that waits for a repeated line takes the
  // count first and waits until it grows.
  size_t Logged(std::string_view fragment) { return client->log().CountContaining(fragment); }
  // The texts of the toasts on screen now.
  std::vector<std::string> ToastTexts() {
    // A toast about to be destroyed no longer counts as being on screen, and one without a text
    // component is left out.
    std::vector<std::string> out;
    for (auto& go : scene().objects())
      if (go && go->name() == "Notification" && !go->destroyPending())
        if (auto* t = go->GetComponentInChildren<engine::Text>()) out.push_back(t->text);
    return out;
  }
  // Empty while nobody is signed in, in which case Node builds a path with an empty account part.
  std::string uid() { return session->auth().currentUser() ? session->auth().currentUser()->uid : ""; }
  std::string token() { return session->auth().sessionToken(); }
};

class CaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers in the name keep test runs that share the temporary directory apart.
    root = std::filesystem::temp_directory_path() / ("citygame-cases-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root);
    auto cfg = backend::Config::ForTests();
    cfg.databasePath = (root / "backend.sqlite").string();
    server = backend::EmbeddedServer::Open(cfg);
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an open
    // server.
    ASSERT_TRUE(server->ok()) << server->failure();
    engine::Texture2D pic(4, 2, {10, 20, 30, 255});
    ASSERT_TRUE(server->SeedObject("Default.png", pic.EncodeToPNG()).ok());
    service = std::make_shared<FailingService>(server);
  }
  void TearDown() override {
    // Phones go first, while the service and server they use still exist, and the folder goes
    // last. Passing an error code keeps remove_all from throwing if a file cannot be deleted.
    phones.clear();
    service.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A run of the app on phone `n`'s folder with the menu loaded (not yet stepped).
  Phone& Open(size_t n) {
    // Slots that were skipped stay null: Open(1) on an empty list leaves phones[0] without a
    // phone. The phones are held by pointer, so references to other phones survive the growth of
    // the list.
    if (phones.size() <= n) phones.resize(n + 1);
    // The earlier run on this folder ends before the new one starts, so two clients do not use the
    // same files. Any reference to phone n obtained before is dead from here on.
    phones[n].reset();
    auto p = std::make_unique<Phone>();
    p->dir = (root / ("phone" + std::to_string(n))).string();
    std::filesystem::create_directories(p->dir);
    engine::ClientOptions o;
    o.name = "phone" + std::to_string(n);
    o.content = testsupport::RepoContent();
    o.dataDir = p->dir;
    o.settingsPath = p->dir + "/settings.json";
    p->client = std::make_unique<engine::Client>(o);
    // The session and the ad network are put in place before the scene loads, so its components
    // can find them from their first code on.
    p->session = backend::Session::Attach(*p->client, service);
    // With the Manual script a video does not answer by itself; a test that needs an outcome sets
    // another script.
    p->ads = std::make_shared<services::LocalAdService>(services::LocalAdService::Script::Manual);
    services::Provide<services::AdService>(*p->client, p->ads);
    engine::CurrentClientScope scope(*p->client);
    // Loading does not step the scene, which leaves the caller free to watch the start-up from its
    // first frame.
    EXPECT_TRUE(p->client->scene().LoadSceneNow("MainMenu"));
    if (auto* ads = frontend::AdsManager::_instance()) ads->appKey = "test-key";
    phones[n] = std::move(p);
    return *phones[n];
  }

  // Each frame advances the game by 0.05 seconds, so a wait of 7 seconds of game time takes at
  // least 140 frames.
  template <class F>
  bool StepUntil(Phone& p, F done) {
    return testsupport::StepUntil(*p.client, std::move(done), 0.05f);
  }
  // Runs a fixed number of frames without a condition, for changes that need a frame or two to
  // settle or to show that nothing more happens.
  void Step(Phone& p, int frames = 1) {
    for (int i = 0; i < frames; ++i) p.client->Step(0.05f);
  }
  // Both grids and the level list built after the account's start-up.
  bool Ready(Phone& p) {
    return p.Logged("Генерация кейсов для оружия завершена.") > 0 &&
           p.Logged("Генерация кейсов для тюнинга машин завершена.") > 0 && p.levels() &&
           p.levels()->tiles().size() == p.levels()->rewardsList.size() && p.levels()->xpText &&
           p.levels()->xpText->text.find('/') != std::string::npos && p.Logged("Генерация уровней...") > 0 &&
           !p.cases()->opening();
  }

  // Registers and verifies an account on phone 0, then starts the app again signed in.
  Phone& SignedIn(size_t n = 0, const std::string& email = "player@example.com") {
    Phone& first = Open(n);
    // Both this pointer and `first` belong to the first run of the app and die when Open is called
    // again below.
    auto* auth = &first.session->auth();
    // The account is created by the first call in a test. A later call, usually with another n,
    // signs in to it, so it has to pass the same email.
    if (!accountMade_) {
      auto c = auth->createUser(email, kPassword);
      EXPECT_TRUE(StepUntil(first, [&] { return c.done(); }));
      EXPECT_FALSE(c.failed());
      auto name = auth->setDisplayName("Player");
      EXPECT_TRUE(StepUntil(first, [&] { return name.done(); }));
      auto mail = auth->sendEmailVerification();
      EXPECT_TRUE(StepUntil(first, [&] { return mail.done(); }));
      // The mail is picked up from the server's outbox and its link opened directly. The condition
      // is repeated in an if because EXPECT does not stop the function, and reading the first
      // element of an empty list would be undefined.
      auto mails = server->Outbox(1);
      EXPECT_TRUE(mails.ok() && !mails.value.empty());
      if (mails.ok() && !mails.value.empty()) {
        EXPECT_TRUE(server->OpenVerificationLink(mails.value[0].link).ok());
      }
      accountMade_ = true;
    } else {
      auto s = auth->signIn(email, kPassword);
      EXPECT_TRUE(StepUntil(first, [&] { return s.done(); }));
      EXPECT_FALSE(s.failed());
    }
    // The same folder is opened again, so this run finds the stored session and starts signed in.
    Phone& p = Open(n);
    EXPECT_TRUE(StepUntil(p, [&] { return Ready(p); }));
    return p;
  }

  // The account's stored node, read as the operator would.
  backend::Snapshot Stored(Phone& p, const backend::Path& path) {
    // Uses the phone's token but asks the server directly, so it also works while `fail` is set. A
    // read that fails gives a default Snapshot and does not fail the test by itself.
    auto r = server->Get(p.token(), path);
    return r.ok() ? r.value : backend::Snapshot();
  }
  // Puts the account in front of the given parts: {"WeaponData"} becomes users, the uid,
  // WeaponData.
  backend::Path Node(Phone& p, std::initializer_list<std::string> rest) {
    backend::Path path{"users", p.uid()};
    for (auto& s : rest) path.push_back(s);
    return path;
  }

  std::filesystem::path root;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::shared_ptr<FailingService> service;
  std::vector<std::unique_ptr<Phone>> phones;

 private:
  // Belongs to the fixture object, so it starts as false in each test, together with a new and
  // empty backend.
  bool accountMade_ = false;
};

}  // namespace casetest
