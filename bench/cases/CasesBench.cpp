// The loot cases on the embedded default (a SQLite file, requests on the
// backend's thread). The CPU time column is the main thread's; the backend's
// worker runs elsewhere and its waits are spent off the CPU.
//   BM_SkinCaseTapToRoulette: a skin-case tile tapped (a weapon with 10
//     unowned skins, the video watched) until the roulette shows its first entry.
//   BM_RouletteFrame / BM_IdleMenuFrame: a menu frame in which one roulette
//     tick runs, and one with nothing running; their difference is the tick.
//   BM_IdleMenuFrameManyTiles: an idle frame with 20 case and 12 level tiles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "../menu/SignedInPhone.h"
#include "data/CloudSave.h"
#include "frontend/AdsManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"
#include "platform/services/ClientServices.h"
#include "platform/services/LocalAdService.h"
#include "progression/CaseManager.h"
#include "progression/PlayerLevelManager.h"

namespace {

struct Rig : benchmenu::SignedInPhone {
  explicit Rig(bool manyTiles)
      : SignedInPhone("cases", [](engine::Client& phone) {
          services::Provide<services::AdService>(
              phone, std::make_shared<services::LocalAdService>(services::LocalAdService::Script::Reward));
        }) {
    engine::CurrentClientScope scope(*client);

    // The account's inventory: the pistol with ten skins to win; for the tile
    // frame, 14 weapons and the 6 cars owned, and 12 level rows.
    auto* weapons = client->assets().Get<data::WeaponDataSO>("WeaponData");
    auto* cars = client->assets().Get<data::CarDataSO>("CarData");
    weapons->SetDefaultWeaponSettings();
    data::WeaponSO* pistol = weapons->WeaponsCategory[1].weapon[0];
    pistol->isPurchased = true;
    while (pistol->skins.size() < 11) pistol->skins.push_back(pistol->skins.back());
    for (size_t k = 1; k < pistol->skins.size(); ++k) pistol->skins[k].isPurchased = false;
    if (manyTiles) {
      int owned = 0;
      for (auto& c : weapons->WeaponsCategory)
        for (auto* w : c.weapon)
          if (owned < 14) w->isPurchased = true, ++owned;
      cars->SetDefaultCarData();
      for (auto* c : cars->Cars) c->isPurchased = true;
      server->SetRawJson(token, {"users", uid, "carData"}, data::CloudSave::ToJson(*cars));
    }
    server->SetRawJson(token, {"users", uid, "WeaponData"}, data::CloudSave::ToJson(*weapons));
    client->scene().LoadSceneNow("MainMenu");
    if (auto* a = frontend::AdsManager::_instance()) a->appKey = "bench-key";
    if (manyTiles) {
      auto* levels = client->scene().FindObjectOfType<progression::PlayerLevelManager>(true);
      levels->rewardsList.clear();
      for (int i = 0; i < 12; ++i) {
        progression::Reward r;
        r.level = i + 2;
        r.rewardId = "row_" + std::to_string(i);
        r.description = "row";
        levels->rewardsList.push_back(r);
      }
    }
    for (int i = 0; i < 4000 && !Ready(); ++i) Frame();
  }
  progression::CaseManager* cases() { return client->scene().FindObjectOfType<progression::CaseManager>(true); }
  progression::PlayerLevelManager* levels() {
    return client->scene().FindObjectOfType<progression::PlayerLevelManager>(true);
  }
  bool Ready() {
    auto* l = levels();
    return client->log().Contains("Генерация кейсов для тюнинга машин завершена.") && l &&
           l->tiles().size() == l->rewardsList.size() && l->xpText && l->xpText->text.find('/') != std::string::npos &&
           frontend::AdsManager::_instance() && frontend::AdsManager::_instance()->isAdReady;
  }
  size_t CaseTiles() {
    auto* c = cases();
    return c->weaponGridLayoutGroup->transform().childCount() + c->carGridLayoutGroup->transform().childCount();
  }
};

void BM_SkinCaseTapToRoulette(benchmark::State& state) {
  Rig rig(false);
  engine::CurrentClientScope scope(*rig.client);
  auto* c = rig.cases();
  engine::GameObject* tile = rig.client->scene().Find("SkinCase:1 Pistol");
  if (!tile || !rig.Ready()) {
    state.SkipWithError("the menu did not get ready");
    return;
  }
  for (auto _ : state) {
    c->openCasePanel->SetActive(false);
    tile->GetComponent<engine::Button>()->Click();
    while (!c->openCasePanel->activeSelf()) rig.Frame();
    state.PauseTiming();
    while (c->opening()) rig.Frame(0.25f);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SkinCaseTapToRoulette)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_RouletteFrame(benchmark::State& state) {
  Rig rig(false);
  engine::CurrentClientScope scope(*rig.client);
  auto* c = rig.cases();
  progression::CaseRewardList list = progression::CaseManager::GenerateRewards(
      *rig.client->assets().Get<data::WeaponDataSO>("WeaponData")->WeaponsCategory[1].weapon[0],
      rig.client->assets().Get<data::WeaponDataSO>("WeaponData")->WeaponsCategory[1]);
  auto prize = list.entries().front().reward;
  bool running = false;
  for (auto _ : state) {
    if (!running) {
      state.PauseTiming();
      running = true;
      c->StartRoutine(c->PlayCaseOpeningAnimation(list, prize, [&running] { running = false; }));
      state.ResumeTiming();
    }
    // Each frame is long enough for one tick and no more.
    rig.client->Step(0.2f);
  }
}
BENCHMARK(BM_RouletteFrame)->Unit(benchmark::kMicrosecond);

void BM_IdleMenuFrame(benchmark::State& state) {
  Rig rig(false);
  engine::CurrentClientScope scope(*rig.client);
  for (auto _ : state) rig.client->Step(0.2f);
}
BENCHMARK(BM_IdleMenuFrame)->Unit(benchmark::kMicrosecond);

void BM_IdleMenuFrameManyTiles(benchmark::State& state) {
  Rig rig(true);
  engine::CurrentClientScope scope(*rig.client);
  state.counters["case_tiles"] = double(rig.CaseTiles());
  state.counters["level_tiles"] = double(rig.levels()->tiles().size());
  for (auto _ : state) rig.client->Step(1.0f / 60);
}
BENCHMARK(BM_IdleMenuFrameManyTiles)->Unit(benchmark::kMicrosecond);

}  // namespace
