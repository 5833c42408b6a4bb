// A phone of the menu benchmarks: the shipped content, an embedded backend in a
// temporary folder with a verified account "Bench" and the seeded "Default.png",
// and the phone signed in to it (so the sign-in is kept for the next start).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RegisterAll.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Texture2D.h"

namespace benchmenu {

struct SignedInPhone {
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> client;
  std::string uid, token;  // of the signed-in account

  // `beforeSignIn` gives the phone its services before anything runs on it.
  explicit SignedInPhone(const std::string& tag, const std::function<void(engine::Client&)>& beforeSignIn = {}) {
    engine::LogSink::SetEcho(false);
    citygame::RegisterAllTypes();
    auto content = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    content->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("citygame-bench-" + tag + "-" + std::to_string(rd()));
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
    if (beforeSignIn) beforeSignIn(*client);
    engine::CurrentClientScope scope(*client);
    auto signedIn = backend::Session::find(*client)->auth().signIn("bench@example.com", "bench-password");
    while (!signedIn.done()) Frame();
    uid = signedIn.result().uid;
    token = backend::Session::find(*client)->auth().sessionToken();
  }
  ~SignedInPhone() {
    client.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // One frame, after waiting (off the CPU) for work out on other threads.
  void Frame(float dt = 1.0f / 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->inbox().inFlight() > 0 && client->inbox().size() == 0 && std::chrono::steady_clock::now() < until)
      client->inbox().WaitForWork(until - std::chrono::steady_clock::now());
    client->Step(dt);
  }
};

}  // namespace benchmenu
