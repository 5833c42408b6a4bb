// A painting frame (one circular stamp of size 32, then the canvas apply, on
// the default 128 x 128 canvas), the save's PNG encode, and an idle frame of
// the garage and of the wardrobe on the shipped inventory assets (a guest).
#include <benchmark/benchmark.h>

#include <memory>

#include "RegisterAll.h"
#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Client.h"
#include "platform/engine/Content.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "progression/Garage.h"
#include "progression/Paint.h"
#include "progression/Wardrobe.h"

namespace {

// Each call gives a new client, so one bench's scene does not leak into the next. The content is a
// function static: it is loaded on the first call and then shared, and its load errors are
// collected but not looked at.
std::unique_ptr<engine::Client> Phone() {
  engine::LogSink::SetEcho(false);
  citygame::RegisterAllTypes();
  static std::shared_ptr<engine::Content> content = [] {
    auto c = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    c->LoadDirectory(engine::Content::DefaultDirectory(), errors);
    return c;
  }();
  engine::ClientOptions o;
  o.name = "bench";
  o.content = content;
  return std::make_unique<engine::Client>(o);
}

void BM_PaintFrame(benchmark::State& state) {
  auto client = Phone();
  // Declared after the client, so the scope ends before the client is destroyed.
  engine::CurrentClientScope scope(*client);
  auto& p = client->scene().CreateGameObject("Paint")->AddComponent<progression::Paint>();
  p.InitTexture();
  p.SetBrushSize(32);
  p.SetQuad(false);
  p.localAvailablePixels = 1 << 30;
  int i = 0;
  for (auto _ : state) {
    p.SetHue((i++ & 1) ? 0.5f : 0.0f);  // a new colour each frame, so every pixel is written
    p.StampAt(64, 64);
    p._customTexture->Apply();
    benchmark::DoNotOptimize(p._customTexture->GetPixels32().data());
  }
}
BENCHMARK(BM_PaintFrame);

void BM_PaintPngEncode(benchmark::State& state) {
  auto client = Phone();
  engine::CurrentClientScope scope(*client);
  auto& p = client->scene().CreateGameObject("Paint")->AddComponent<progression::Paint>();
  p.InitTexture();
  p.localAvailablePixels = 1 << 30;
  p.SetAlpha(0.7f);
  // Untimed set-up that gives the encoder a varied picture instead of one flat colour. The steps
  // 37 and 53 scatter the stamps over the canvas, wrapping at 128: k = 4 lands at (20, 84).
  for (int k = 0; k < 40; ++k) {
    p.SetHue(float(k) / 40);
    p.StampAt((k * 37) % 128, (k * 53) % 128);
  }
  for (auto _ : state) {
    auto png = p._customTexture->EncodeToPNG();
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_PaintPngEncode);

// Times one client step at 60 frames a second with a single screen in the scene and no input
// given. The screen type is the parameter, so both screens run under the same set-up and the same
// loop.
template <class Screen>
void IdleFrame(benchmark::State& state) {
  auto client = Phone();
  engine::CurrentClientScope scope(*client);
  auto* go = client->scene().CreateGameObject("Screen");
  auto* spinning = client->scene().CreateGameObject("MainCar", &go->transform());
  auto& screen = go->AddComponent<Screen>();
  // This branch is compiled for Garage alone, so a screen without these members still builds. It
  // hands the garage the object it uses as its car and seven slot images.
  if constexpr (std::is_same_v<Screen, progression::Garage>) {
    screen.mainCar = spinning;
    for (int k = 0; k < 7; ++k)
      screen.tuningBtnsImage.push_back(&client->scene().CreateGameObject("Slot", &go->transform())->template AddComponent<engine::Image>());
  }
  // Ten frames run untimed first, so that start-up work does not count as idle time.
  for (int f = 0; f < 10; ++f) client->Step(1.0f / 60);
  for (auto _ : state) client->Step(1.0f / 60);
}

void BM_GarageIdleFrame(benchmark::State& state) { IdleFrame<progression::Garage>(state); }
void BM_WardrobeIdleFrame(benchmark::State& state) { IdleFrame<progression::Wardrobe>(state); }
BENCHMARK(BM_GarageIdleFrame);
BENCHMARK(BM_WardrobeIdleFrame);

}  // namespace

// Defines main for the whole program, so no other source linked into it may define one.
BENCHMARK_MAIN();
