// The in-room chat in whole matches on the in-process hub, in "DefaultScene".
// BM_LateJoinerReplay: a room of 10 players who have sent 50 lines each; one
// more phone joins, and the time of the frame in which its chat log fills (all
// the phones' frames, the replay among them) is the figure.
// BM_MatchFrameWithChat: one frame of an 8-phone match playing the default
// script, with (1) or without (0) a steady 10 lines a second from the phones in turn.
// BM_ChatOverhead: the same two matches side by side, a frame of each in turn, so
// a busy machine slows both alike; "overhead_pct" is what the chat adds.
#include <benchmark/benchmark.h>

#include <chrono>

#include "../match/ShippedMatch.h"
#include "gameplay/player/PlayerController.h"
#include "rooms/ChatManager.h"
#include "rooms/PlayerManager.h"

namespace {

using benchmatch::Content;
using benchmatch::LongScript;

rooms::ChatManager* OwnChat(citygame::MatchRunner& match, int phone) {
  engine::Client& c = match.runtime().client(size_t(phone));
  auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
  gameplay::PlayerController* pc = hub ? hub->playerController.get() : nullptr;
  return pc ? pc->GetComponent<rooms::ChatManager>() : nullptr;
}

// A line from phone i, whatever its bubble shows (the rate is the point, not the player).
bool Say(citygame::MatchRunner& match, rooms::ChatManager* chat, int phone, const std::string& text) {
  if (!chat) return false;
  engine::CurrentClientScope scope(match.runtime().client(size_t(phone)));
  chat->isMessageDisplayed = false;
  chat->Submit(text);
  return true;
}

void BM_LateJoinerReplay(benchmark::State& state) {
  auto content = Content();
  if (!content) return state.SkipWithError("the content did not load");
  const int players = 10, lines = int(state.range(0));
  for (auto _ : state) {
    citygame::MatchOptions o;
    o.content = content;
    o.clients = players;
    o.gather = false;
    o.seconds = 0;
    citygame::MatchRunner match(o);
    if (!match.Start()) return state.SkipWithError(match.error().c_str());
    for (int k = 0; k < 3; ++k) match.Step();
    for (int p = 0; p < players; ++p)
      for (int l = 0; l < lines; ++l)
        if (!Say(match, OwnChat(match, p), p, "line " + std::to_string(l) + " from a player of the room"))
          return state.SkipWithError("a phone has no chat");
    match.Step();
    match.SetJoinLate(match.matchTime());
    double replay = -1;
    size_t want = std::min<size_t>(rooms::ChatManager::kLogLines, size_t(players * lines));
    for (int f = 0; f < 600 && replay < 0; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      match.Step();
      auto t1 = std::chrono::steady_clock::now();
      if (match.LatePhone() >= 0 && match.ChatLog(match.LatePhone()).size() >= want)
        replay = std::chrono::duration<double>(t1 - t0).count();
    }
    if (replay < 0) return state.SkipWithError("the late joiner's chat log never filled");
    state.SetIterationTime(replay);
  }
  state.counters["players"] = players;
  state.counters["kept_lines"] = players * lines;
}
BENCHMARK(BM_LateJoinerReplay)->Arg(50)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MatchFrameWithChat(benchmark::State& state) {
  auto content = Content();
  if (!content) return state.SkipWithError("the content did not load");
  const bool chat = state.range(0) != 0;
  citygame::MatchOptions o;
  o.content = content;
  o.clients = 8;
  o.seconds = 2;
  o.inputText = LongScript();
  citygame::MatchRunner match(o);
  if (!match.Start()) return state.SkipWithError(match.error().c_str());
  match.Run();
  std::vector<rooms::ChatManager*> chats;
  for (int p = 0; p < o.clients; ++p) chats.push_back(OwnChat(match, p));
  // 10 lines a second at 60 frames a second: one every sixth frame.
  int frame = 0, next = 0;
  for (auto _ : state) {
    if (chat && frame++ % 6 == 0) {
      int p = next++ % o.clients;
      Say(match, chats[size_t(p)], p, "a steady line number " + std::to_string(frame));
    }
    match.Step();
  }
  state.counters["chat_lines_per_second"] = chat ? 10 : 0;
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchFrameWithChat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ChatOverhead(benchmark::State& state) {
  auto content = Content();
  if (!content) return state.SkipWithError("the content did not load");
  citygame::MatchOptions o;
  o.content = content;
  o.clients = 8;
  o.seconds = 2;
  o.inputText = LongScript();
  citygame::MatchRunner quiet(o), chatty(o);
  if (!quiet.Start() || !chatty.Start()) return state.SkipWithError("a match did not start");
  quiet.Run();
  chatty.Run();
  std::vector<rooms::ChatManager*> chats;
  for (int p = 0; p < o.clients; ++p) chats.push_back(OwnChat(chatty, p));
  double without = 0, with = 0;
  int frame = 0, next = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    quiet.Step();
    auto t1 = Clock::now();
    if (frame++ % 6 == 0) {
      int p = next++ % o.clients;
      Say(chatty, chats[size_t(p)], p, "a steady line number " + std::to_string(frame));
    }
    chatty.Step();
    auto t2 = Clock::now();
    without += std::chrono::duration<double>(t1 - t0).count();
    with += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  double n = double(state.iterations());
  state.counters["frame_without_us"] = without / n * 1e6;
  state.counters["frame_with_us"] = with / n * 1e6;
  state.counters["overhead_pct"] = without > 0 ? (with / without - 1) * 100 : 0;
}
BENCHMARK(BM_ChatOverhead)->UseManualTime()->MinTime(5)->Unit(benchmark::kMicrosecond);

}  // namespace
