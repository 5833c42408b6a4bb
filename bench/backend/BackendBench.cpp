// The cloud save on the embedded default (a SQLite file, requests on the
// backend's thread, completions on the next frame): loading one user's three
// assets, and 1,000 whole-asset saves in a row. The raw store is measured too,
// to tell the backend's own cost from the frames a request waits for.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "data/CarDataSO.h"
#include "data/CloudSave.h"
#include "data/PlayerData.h"
#include "data/RegisterTypes.h"
#include "data/WeaponDataSO.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace {

struct Host : engine::Component {};

// One phone signed in to a fresh installation file, its three assets loaded once.
struct Rig {
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> client;
  Host* host = nullptr;
  data::PlayerData* profile = nullptr;
  data::CarDataSO* cars = nullptr;
  data::WeaponDataSO* weapons = nullptr;
  backend::User user;

  Rig() {
    engine::LogSink::SetEcho(false);
    engine::RegisterEngineTypes();
    data::RegisterTypes();
    auto content = std::make_shared<engine::Content>();
    std::vector<engine::ContentError> errors;
    content->LoadDirectory(engine::Content::DefaultDirectory(), errors);  // other folders' types are not needed here
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("citygame-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    backend::Config cfg = backend::Config::Default();
    cfg.databasePath = (dir / "backend.sqlite").string();
    cfg.fastPasswordHashing = true;  // only the one registration below hashes
    server = backend::EmbeddedServer::Open(cfg);
    engine::ClientOptions o;
    o.name = "bench";
    o.content = content;
    o.dataDir = (dir / "phone").string();
    client = std::make_unique<engine::Client>(o);
    backend::Session::Attach(*client, server);
    engine::CurrentClientScope scope(*client);
    host = &client->scene().CreateGameObject("host")->AddComponent<Host>();
    profile = client->assets().Get<data::PlayerData>("PlayerData");
    cars = client->assets().Get<data::CarDataSO>("CarData");
    weapons = client->assets().Get<data::WeaponDataSO>("WeaponData");
    auto created = backend::Session::find(*client)->auth().createUser("bench@example.com", "bench-password");
    while (!created.done()) client->Step(1.0f / 60);
    user = created.result();
    LoadAll();
    RunSave(0);
    RunSave(1);
    RunSave(2);
  }
  ~Rig() {
    client.reset();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  backend::DatabaseReference root() { return backend::Session::find(*client)->database().root(); }

  void RunToEnd(engine::Routine r) {
    engine::CurrentClientScope scope(*client);
    engine::RoutineHandle h = host->StartRoutine(std::move(r));
    while (h.running()) client->Step(1.0f / 60);
  }
  void LoadAll() {
    RunToEnd(data::CloudSave::LoadDataCour(*profile, root(), user, nullptr));
    RunToEnd(data::CloudSave::LoadDataCour(*cars, root(), user, nullptr));
    RunToEnd(data::CloudSave::LoadDataCour(*weapons, root(), user, nullptr));
  }
  void RunSave(int which) {
    engine::CurrentClientScope scope(*client);
    if (which == 0) RunToEnd(data::CloudSave::SaveDataCour(*profile, root(), user, nullptr));
    else if (which == 1) RunToEnd(data::CloudSave::SaveDataCour(*cars, root(), user, nullptr));
    else RunToEnd(data::CloudSave::SaveDataCour(*weapons, root(), user, nullptr));
  }
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_LoadThreeAssets(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) rig.LoadAll();
}
BENCHMARK(BM_LoadThreeAssets)->Unit(benchmark::kMillisecond);

// 1,000 whole-asset saves one after another (profile, cars, weapons in turn), each awaited.
void BM_ThousandWholeSaves(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) rig.RunSave(i % 3);
  state.counters["saves/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThousandWholeSaves)->Unit(benchmark::kMillisecond)->Iterations(3);

// The store alone: 1,000 whole-node writes straight into the backend, no frames.
void BM_ThousandStoreWrites(benchmark::State& state) {
  Rig& rig = TheRig();
  std::string token = backend::Session::find(*rig.client)->auth().sessionToken();
  std::string json[3] = {data::CloudSave::ToJson(*rig.profile), data::CloudSave::ToJson(*rig.cars),
                         data::CloudSave::ToJson(*rig.weapons)};
  const char* nodes[3] = {"PlayerData", "carData", "WeaponData"};
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i)
      benchmark::DoNotOptimize(rig.server->SetRawJson(token, {"users", rig.user.uid, nodes[i % 3]}, json[i % 3]));
  state.counters["bytes/save"] = double(json[0].size() + json[1].size() + json[2].size()) / 3.0;
}
BENCHMARK(BM_ThousandStoreWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

// One multi-path update at the children cap (removals, as a hostile client
// would send them), straight into the backend: the overlap check and the write.
void BM_UpdateAtTheChildrenCap(benchmark::State& state) {
  Rig& rig = TheRig();
  std::string token = backend::Session::find(*rig.client)->auth().sessionToken();
  std::vector<std::pair<backend::Path, engine::Json>> children;
  for (size_t i = 0; i < rig.server->config().maxUpdateChildren; ++i)
    children.push_back({{"Junk", "c" + std::to_string(i)}, engine::Json()});
  for (auto _ : state) benchmark::DoNotOptimize(rig.server->Update(token, {"users", rig.user.uid}, children));
  state.counters["children"] = double(children.size());
}
BENCHMARK(BM_UpdateAtTheChildrenCap)->Unit(benchmark::kMillisecond);

}  // namespace
