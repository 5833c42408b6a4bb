// The menu on the embedded default (a SQLite file, requests on the backend's
// thread): a kept, verified user's start-up, from the scene load to the filled
// profile, and an idle menu frame after it. The CPU time column is the main
// thread's; the backend's worker and the loopback downloads run elsewhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "SignedInPhone.h"
#include "frontend/AuthManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"

namespace {

struct Rig : benchmenu::SignedInPhone {
  Rig() : SignedInPhone("menu") {}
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
