// Decoding one 128 kbit/s station: the worker's time over the audio's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "platform/services/StreamPlayer.h"
#include "support/StreamServer.h"

namespace {


void BM_DecodeOneStation(benchmark::State& state) {
  testsupport::StreamServer server;
  testsupport::StreamServer::Station st;
  st.kind = testsupport::StreamServer::Kind::Once;
  st.mp3 = testsupport::ReadTestMp3(TEST_MEDIA_DIR);
  st.titles = {"Bench"};
  server.Add("/bench", st);
  double audio = 0, cpu = 0;
  for (auto _ : state) {
    services::StreamPlayer::Options o;
    o.maxBufferSeconds = 1e6;  // never waits for the player: pure decode speed
    services::StreamPlayer player(o);
    player.currentStation() = {server.Url("/bench"), "bench"};
    player.Restart(0);
    player.Tick(0);
    auto wall0 = std::chrono::steady_clock::now();
    while (player.state() != services::StreamPlayer::State::Ended &&
           player.state() != services::StreamPlayer::State::Failed) {
      player.Tick(player.state() == services::StreamPlayer::State::Playing ? 0.5f : 0.f);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    cpu += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    audio += player.playTime();
  }
  // Wall time of fetch and decode (an upper bound of the decoder's CPU) per second of audio.
  state.counters["audio_s"] = audio / double(state.iterations());
  state.counters["core_percent"] = audio > 0 ? 100.0 * cpu / audio : 0;
}
BENCHMARK(BM_DecodeOneStation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
