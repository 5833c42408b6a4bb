// The log: entries from other threads, subscribers that come and go, a bounded backlog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/engine/Engine.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

TEST(LogTest, EntriesFromOtherThreadsArriveOnTheMainThread) {
  Client c(ClientOptions{"log", 1, "", "", nullptr});
  // The echo setting is static on LogSink and outlives this client, so the test turns it back on
  // at its end.
  LogSink::SetEcho(false);
  std::vector<std::string> seen;
  std::thread::id mainId = std::this_thread::get_id();
  bool offThread = false;
  auto sub = c.log().OnMessage([&](const std::string& m, const std::string&, LogLevel) {
    seen.push_back(m);
    if (std::this_thread::get_id() != mainId) offThread = true;
  });
  c.Step(0.02f);
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) c.log().Warning("w" + std::to_string(i));
  });
  t.join();
  // Entries from the other thread stay queued until Step, which delivers them in order on this
  // thread.
  EXPECT_TRUE(seen.empty());
  c.Step(0.02f);
  ASSERT_EQ(seen.size(), 100u);
  EXPECT_EQ(seen.front(), "w0");
  EXPECT_EQ(seen.back(), "w99");
  EXPECT_FALSE(offThread);
  {
    CurrentClientScope scope(c);
    // With the client current, a message from the main thread reaches subscribers at once, with no
    // Step in between.
    LogMessage("direct {0} {1}", 1, 2.5f);
  }
  EXPECT_EQ(seen.back(), "direct 1 2.5");
  LogSink::SetEcho(true);
}

TEST(LogEdgeTest, WritersOnOtherThreadsWhileTheMainThreadSubscribesAndUnsubscribes) {
  LogSink::SetEcho(false);
  {
    Client c(ClientOptions{"log", 1, "", "", nullptr});
    constexpr int kThreads = 4, kEach = 2000;
    size_t steady = 0, mainLines = 0;
    auto keep = c.log().OnMessage([&](const std::string&, const std::string&, LogLevel) { ++steady; });
    // Writers spin on this until all four exist, so their entries overlap the main thread's
    // subscribing.
    std::atomic<bool> startNow{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&c, &startNow, t] {
        while (!startNow) std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) c.log().Warning("t" + std::to_string(t) + " " + std::to_string(i));
      });
    startNow = true;
    std::vector<Subscription> churn;
    for (int f = 0; f < 300; ++f) {
      churn.push_back(c.log().OnMessage([&churn, f](const std::string&, const std::string&, LogLevel) {
        // The front subscription may be the handler's own: at f = 0 it is the only one, so it
        // drops itself while running.
        if (f % 3 == 0 && !churn.empty()) churn.front().Reset();  // unsubscribing during delivery
      }));
      // Odd frames drop the oldest subscription, so 150 of the 300 are left at the end.
      if (f % 2) churn.erase(churn.begin());
      {
        CurrentClientScope s(c);
        LogMessage("main {0}", f);
        ++mainLines;
      }
      c.Step(0.02f);
    }
    // The writers hold c and startNow by reference, so they must be joined before the scope ends;
    // the Step that follows delivers what was logged since the last frame.
    for (auto& w : writers) w.join();
    c.Step(0.02f);
    // 4 * 2000 entries from the writers plus 300 main lines make 8300, none lost or delivered
    // twice.
    EXPECT_EQ(steady, size_t(kThreads * kEach) + mainLines);
    EXPECT_EQ(c.log().CountContaining("t3 "), size_t(kEach));
  }
  LogSink::SetEcho(true);
}

TEST(LogEdgeTest, EntriesWaitingForAFrameAreBounded) {
  LogSink::SetEcho(false);
  {
    // Nothing delivers for a log without a frame, like the process log's background writers.
    Log log("bounded");
    // The limit also caps entries still waiting for delivery: of 10000 at most 100 are kept, the
    // newest among them.
    log.SetHistoryLimit(100);
    std::thread([&] {
      for (int i = 0; i < 10000; ++i) log.Message("m" + std::to_string(i));
    }).join();
    std::vector<std::string> got;
    auto sub = log.OnMessage([&](const std::string& m, const std::string&, LogLevel) { got.push_back(m); });
    log.DeliverPending();
    EXPECT_LE(got.size(), 100u);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "m9999");
  }
  LogSink::SetEcho(true);
}

}  // namespace
