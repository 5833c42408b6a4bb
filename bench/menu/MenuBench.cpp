// The menu on the embedded default (a SQLite file, requests on the backend's
// thread): a kept, verified user's start-up, from the scene load to the filled
// profile, and an idle menu frame after it. The CPU time column is the main
// thread's; the backend's worker and the loopback downloads run elsewhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "RegisterAll.h"
#include "frontend/AuthManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"

namespace {

struct Rig {
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> client;

  Rig() {
    engine::LogSink::SetEcho(false);
    citygame::RegisterAllTypes();
    auto content = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    content->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("citygame-bench-menu-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    backend::Config cfg = backend::Config::Default();
    cfg.databasePath = (dir / "backend.sqlite").string();
    cfg.fastPasswordHashing = true;
    server = backend::EmbeddedServer::Open(cfg);
    engine::Texture2D pic(64, 64, {200, 40, 40, 255});
    server->SeedObject("Default.png", pic.EncodeToPNG());
    auto g = server->CreateUser("bench@example.com", "bench-password");
    server->SetDisplayName(g.value.sessionToken, "Bench");
    server->SendEmailVerification(g.value.sessionToken);
    auto mails = server->Outbox(1);
    if (mails.ok() && !mails.value.empty()) server->OpenVerificationLink(mails.value[0].link);
    server->SignOut(g.value.sessionToken);

    engine::ClientOptions o;
    o.name = "bench";
    o.content = content;
    o.dataDir = (dir / "phone").string();
    client = std::make_unique<engine::Client>(o);
    backend::Session::Attach(*client, server);
    engine::CurrentClientScope scope(*client);
    auto signedIn = backend::Session::find(*client)->auth().signIn("bench@example.com", "bench-password");
    while (!signedIn.done()) Frame();
  }
  ~Rig() {
    client.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // One frame, after waiting (off the CPU) for work out on other threads.
  void Frame() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->inbox().inFlight() > 0 && client->inbox().size() == 0 && std::chrono::steady_clock::now() < until)
      client->inbox().WaitForWork(until - std::chrono::steady_clock::now());
    client->Step(1.0f / 60);
  }
  bool ProfileFilled() {
    auto* a = client->scene().FindObjectOfType<frontend::AuthManager>(true);
    return a && a->uniqID && !a->uniqID->text.empty() && a->graffitiMainTexture && a->graffitiMainTexture->sprite;
  }
  void StartUp() {
    engine::CurrentClientScope scope(*client);
    client->scene().LoadSceneNow("MainMenu");
    for (int i = 0; i < 2000 && !ProfileFilled(); ++i) Frame();
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_VerifiedStartUpToProfile(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) rig.StartUp();
  if (!rig.ProfileFilled()) state.SkipWithError("the profile was never filled");
}
BENCHMARK(BM_VerifiedStartUpToProfile)->Unit(benchmark::kMillisecond);

void BM_IdleMenuFrame(benchmark::State& state) {
  Rig& rig = TheRig();
  rig.StartUp();
  for (int i = 0; i < 120; ++i) rig.Frame();
  double before = rig.client->scene().time();
  for (auto _ : state) rig.client->Step(1.0f / 60);
  // A frame that ran no scene would measure nothing.
  if (!(rig.client->scene().time() > before)) state.SkipWithError("the menu's clock did not move");
  state.counters["objects"] = double(rig.client->scene().objects().size());
}
BENCHMARK(BM_IdleMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
