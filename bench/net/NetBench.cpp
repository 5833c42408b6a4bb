// Encode and decode of a typical remote call, and a call's round trip on the hub.
#include <benchmark/benchmark.h>

#include "platform/engine/EngineTypes.h"
#include "platform/net/NetView.h"
#include "platform/net/Protocol.h"
#include "platform/net/RegisterTypes.h"
#include "support/MultiClient.h"

using namespace net;

namespace {

// Both codec benches use this one message, so their times can be compared. Its arguments mix a
// vector, floats, an integer, a bool and a string, so the codec has to switch between value kinds
// within one call.
proto::Rpc TypicalCall() {
  return proto::Rpc{1000001, "RPC_TakeDamage",
                    {Value(Vec3(12.5f, 0, -3)), Value(25.0f), Value(int32_t(2)), Value(false), Value(1.0f), Value("1-2-0")},
                    Target::Player, 2, Buffering::Append};
}

void BM_EncodeRpc(benchmark::State& state) {
  proto::Message m = TypicalCall();
  Bytes out;
  for (auto _ : state) {
    proto::Encode(m, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_EncodeRpc);

void BM_DecodeRpc(benchmark::State& state) {
  // Encoded once before the loop, so the timed part holds decoding alone.
  Bytes b = proto::Encode(proto::Message(TypicalCall()));
  proto::Message m;
  for (auto _ : state) {
    bool ok = proto::Decode(b, m);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_DecodeRpc);

// Both phones carry this component. The called phone's Ping sends the number back to whoever sent
// it, and the caller's Pong stores it in got, which the bench polls to see that the round trip is
// over.
struct Echo : engine::Component {
  int got = 0;
  void Awake() override {
    GetComponent<NetView>()->registerRpc("Ping", this, &Echo::Ping);
    GetComponent<NetView>()->registerRpc("Pong", this, &Echo::Pong);
  }
  void Ping(int n, const MessageInfo& info) { GetComponent<NetView>()->rpcTo("Pong", info.sender, Args(n)); }
  void Pong(int n) { got = n; }
};

// One call to the other phone and its answer back, through two dispatches and the hub.
void BM_HubRoundTrip(benchmark::State& state) {
  engine::RegisterEngineTypes();
  net::RegisterTypes();
  engine::ComponentRegistry::Global().Register<Echo>("BenchEcho");
  auto content = std::make_shared<engine::Content>();
  content->AddTemplate("Echo", engine::Json::parse(R"({"name": "Echo", "components": [{"type": "NetView"}, {"type": "BenchEcho"}]})"));
  testsupport::MultiClientOptions o;
  o.content = content;
  testsupport::MultiClient mc(2, o);
  if (!mc.StartRoom("bench")) {
    state.SkipWithError("no room");
    return;
  }
  engine::GameObject* go = mc.With(0, [&] { return mc.net(0).instantiate("Echo", Vec3(0.0f), engine::QuatIdentity()); });
  int id = go->GetComponent<NetView>()->id();
  // The second client must know the view before the first Ping, or the call could arrive with
  // nothing there to answer it.
  mc.RunUntil([&] { return mc.net(1).findView(id) != nullptr; });
  Echo* echo = go->GetComponent<Echo>();
  int n = 0, frames = 0;
  for (auto _ : state) {
    ++n;
    // Each round sends a new number. The first sends 1 while got is still 0, so an answer from an
    // earlier round cannot end the wait.
    mc.With(0, [&] { return go->GetComponent<NetView>()->rpcTo("Ping", 2, Args(n)); });
    while (echo->got != n) {
      mc.Step();
      ++frames;
    }
  }
  // Average steps per round trip: 300 steps over 100 rounds give 3.
  state.counters["frames"] = benchmark::Counter(double(frames) / double(n));
}
BENCHMARK(BM_HubRoundTrip);

}  // namespace
