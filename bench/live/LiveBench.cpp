// Zombies in a whole match: one frame of 8 phones on the shipped city in live
// mode, with 0 or 40 zombies made by phone 1 at its character's Gifts anchor
// and every copy chasing a character. "per_client_frame" is one phone's share
// of the frame; the two rows side by side give the zombies' cost.
// Beside it, the feed's cost on the main thread: each websocket line is
// parsed, checked and raised there (a like or join makes a panel row), and
// "frame_share_1000_per_s" is the share of a 60 fps frame that 1,000 lines a
// second take.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ShippedMatch.h"
#include "gameplay/player/PlayerController.h"
#include "live/TikTokLiveGameManager.h"
#include "live/ZombieNPC.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/services/ClientServices.h"
#include "platform/services/SocketLiveFeed.h"

namespace {

gameplay::PlayerController* OwnCharacter(engine::Client& c) {
  for (auto* pc : c.scene().FindObjectsOfType<gameplay::PlayerController>())
    if (pc->isOwner()) return pc;
  return nullptr;
}

// Phone 1 makes `count` zombies at its anchor, as a gift does; then every copy chases a character.
bool MakeZombies(citygame::MatchRunner& match, int count) {
  auto& rt = match.runtime();
  engine::Client& streamer = rt.client(0);
  gameplay::PlayerController* pc = OwnCharacter(streamer);
  if (!pc) return false;
  engine::Transform* anchor = pc->transform().Find("Gifts");
  if (!anchor) return false;
  for (int k = 0; k < count; ++k) {
    engine::CurrentClientScope scope(streamer);
    engine::Vec3 at = anchor->position() + engine::Vec3(float(k % 8) - 3.5f, 0, float(k / 8) - 2.0f);
    engine::GameObject* go = net::Client::For(streamer).instantiate(k % 2 ? "BigZombieNPC" : "ZombieNPC", at,
                                                                    engine::QuatIdentity());
    auto* z = go ? go->GetComponent<live::ZombieNPC>() : nullptr;
    if (!z) return false;
    z->target = &anchor->gameObject();
    z->targetView = anchor->gameObject().GetComponent<net::NetView>();
    z->health = z->maxHealth = 1e9f;  // they live through the run
  }
  for (int f = 0; f < 30; ++f) match.Step();
  for (size_t i = 1; i < rt.clientCount(); ++i) {
    engine::Client& c = rt.client(i);
    gameplay::PlayerController* own = OwnCharacter(c);
    for (auto* z : c.scene().FindObjectsOfType<live::ZombieNPC>()) {
      z->target = own ? &own->gameObject() : nullptr;
      z->currentState = live::ZombieNPC::ZombieState::Chasing;
      z->health = z->maxHealth = 1e9f;
    }
  }
  return true;
}

void BM_MatchFrameZombies(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = int(state.range(0));
  o.mode = gameplay::GameMode::Live;
  o.pedestrians = 0;
  o.seconds = 2;
  o.inputText = benchmatch::LongScript();
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  if (!MakeZombies(match, int(state.range(1)))) {
    state.SkipWithError("the zombies could not be made");
    return;
  }
  for (auto _ : state) match.Step();
  int seen = 0;
  for (size_t i = 0; i < match.runtime().clientCount(); ++i)
    seen += int(match.runtime().client(i).scene().FindObjectsOfType<live::ZombieNPC>().size());
  state.counters["clients"] = double(o.clients);
  state.counters["zombie_copies"] = double(seen);
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrameZombies)->Args({8, 0})->Args({8, 40})->Iterations(600)->Unit(benchmark::kMicrosecond);

void BM_FeedLinesOnTheMainThread(benchmark::State& state) {
  auto content = benchmatch::Content();
  if (!content) {
    state.SkipWithError("the content did not load");
    return;
  }
  engine::ClientOptions o;
  o.name = "streamer";
  o.content = content;
  engine::Client phone(o);
  engine::CurrentClientScope scope(phone);
  auto feed = std::make_shared<services::SocketLiveFeed>(phone, 1);
  services::Provide<services::LiveStream>(phone, feed);
  phone.scene().Instantiate("LivePanel");
  for (int f = 0; f < 5; ++f) phone.Step(1.0f / 60);
  feed->Receive(R"({"type": "connected", "host": "streamer", "room": "7001"})");
  const std::string lines[] = {
      R"({"type": "like", "user": "anna_k", "nickname": "Anna", "count": 15})",
      R"({"type": "join", "user": "boris.t", "nickname": "Boris"})",
      R"({"type": "comment", "user": "chen", "nickname": "Chen", "text": "привет, зомби!"})",
      R"({"type": "like", "user": "dana", "count": 3})",
  };
  size_t k = 0;
  for (auto _ : state) {
    feed->Receive(lines[k % 4]);
    // 1,000 a second at 60 frames a second: a frame every 17 lines, so rows expire as they would.
    if (++k % 17 == 0) {
      state.PauseTiming();
      phone.Step(1.0f / 60);
      state.ResumeTiming();
    }
  }
  state.counters["per_line"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedLinesOnTheMainThread)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
