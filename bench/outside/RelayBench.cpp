// The chat relay process under load: 50 websockets on loopback, 100 texts a
// second posted by one verified account; every text must reach every socket.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/EmbeddedServer.h"
#include "platform/web/HttpOperation.h"
#include "platform/web/WebSocket.h"
#include "support/RoomServerProcess.h"

namespace {

// Milliseconds on the steady clock. Its starting point is arbitrary, which does no harm here: send
// and receive times are both taken in this process and only their difference is used.
double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A verified account with a display name on a fresh store; its id token.
std::string VerifiedToken(const std::string& db) {
  // The store is a local, so its handle is dropped on return, before the relay process is started
  // on the same database file.
  auto c = backend::Config::ForTests();
  c.databasePath = db;
  auto store = backend::EmbeddedServer::Open(c);
  auto grant = store->CreateUser("bench@example.com", "bench-password");
  const std::string& session = grant.value.sessionToken;
  store->SetDisplayName(session, "Bench");
  store->SendEmailVerification(session);
  auto mails = store->Outbox(1).value;
  if (!mails.empty()) store->OpenVerificationLink(mails.back().link);
  // Issued last, once the display name is set and the verification link has been opened.
  return store->IssueIdToken(session).value;
}

// A POST with the id token, waited for.
void Post(const std::string& base, const std::string& body, const std::string& token) {
  std::string why;
  web::HttpInput in;
  in.method = "POST";
  in.url = *web::Url::Parse("http://" + base + "/send-message", why);
  in.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
  in.body = body;
  in.timeoutSeconds = 5;
  // The callback holds a reference to this promise, so the function must not return before the
  // wait below ends. The response itself is dropped; a refused post shows up as missing deliveries
  // in the counters.
  std::promise<void> done;
  auto op = web::HttpOperation::Start(std::move(in), [&](web::HttpOutput) { done.set_value(); });
  done.get_future().wait();
}

void BM_RelayFanOut(benchmark::State& state) {
  // 100 texts a second for 3 seconds make 300 posts, and 50 sockets should then receive 15,000
  // messages in total.
  const int sockets = 50, perSecond = 100, seconds = 3;
  std::random_device rd;
  // The random suffix keeps runs that overlap out of each other's database.
  auto dir = std::filesystem::temp_directory_path() / ("citygame-relay-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "backend.sqlite").string();
  const std::string token = VerifiedToken(db);
  testsupport::RoomServerProcess relay;
  int port = relay.Start(CITYGAME_BIN, {"--db", db, "--chat-id", "-1", "--rate", "1000/1000"}, {"relay"});
  if (!port) {
    state.SkipWithError("the relay did not start");
    return;
  }
  const std::string base = "127.0.0.1:" + std::to_string(port);

  // These three are declared before the sockets and so are destroyed after them, on the early
  // returns too, because the receive handlers refer to them.
  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<int> delivered{0};
  std::vector<std::unique_ptr<web::WebSocket>> clients;
  for (int i = 0; i < sockets; ++i) {
    auto ws = std::make_unique<web::WebSocket>();
    auto t = ws->Connect("ws://" + base + "/ws-chat");
    while (!t.done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (t.failed()) {
      state.SkipWithError("a socket did not open");
      return;
    }
    // "Bench: " is 7 characters long, so the parse starts at the number: "Bench: 1234.500" gives
    // 1234.5.
    ws->StartReceiving(
        [&](std::string m) {
          // "Bench: <send time in ms>"
          double sent = std::atof(m.c_str() + 7);
          // The lock guards the vector. The count is atomic because the waiting loop below reads
          // it without the lock.
          std::lock_guard<std::mutex> l(mu);
          latencies.push_back(NowMs() - sent);
          ++delivered;
        },
        [](std::string) {});
    clients.push_back(std::move(ws));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  int posted = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < perSecond * seconds; ++k) {
      // Each post is due at a fixed offset from the start: k = 150 is due after 1,500,000
      // microseconds. One slow post therefore does not push back the whole schedule, and late
      // posts follow at once until it is caught up.
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(k) * 1'000'000 / perSecond));
      char text[64];
      std::snprintf(text, sizeof text, "Bench: %.3f", NowMs());
      // The text is a fixed prefix and a printed number, so it needs no JSON escaping.
      std::string body = std::string("{\"chat_id\":-1,\"text\":\"") + text + "\"}";
      Post(base, body, token);
      ++posted;
    }
    // The last texts may still be on their way. The wait ends when all have arrived or after 5
    // seconds, so lost messages lower the percentage instead of hanging the bench.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (delivered < posted * sockets && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The sockets go before the lock is taken; closing them while holding it could stall on a
  // handler that waits for it.
  clients.clear();
  std::lock_guard<std::mutex> l(mu);
  std::sort(latencies.begin(), latencies.end());
  // The index is cut to a whole number: with 15,000 samples, 0.99 * 14,999 = 14,849.01 picks
  // element 14,849. The empty case must be tested first, since size() - 1 would wrap around.
  auto pct = [&](double p) { return latencies.empty() ? 0 : latencies[size_t(p * double(latencies.size() - 1))]; };
  state.counters["delivered_percent"] = posted ? 100.0 * delivered / (double(posted) * sockets) : 0;
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
  // With an error code the removal reports failure without throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// One iteration already lasts about 3 seconds, and nearly all of it is waiting, so wall time is
// the one that counts.
BENCHMARK(BM_RelayFanOut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
