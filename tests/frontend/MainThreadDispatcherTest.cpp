/*
 * Checks that work queued from other threads runs on the thread that steps the client. Producers
 * hold the shared queue and never touch the component; Client::Step then drains it in order. The
 * tests cover order, concurrent producers, actions that queue more actions, an action that throws,
 * and a dispatcher destroyed while its queue lives on. Each client has its own dispatcher and
 * queue.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frontend/MainThreadDispatcher.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"

namespace {

using frontend::MainThreadDispatcher;

class MainThreadDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::CurrentClientScope s(client);
    // Instance() works on the current client, hence the scope above. It creates the dispatcher if
    // that client has none.
    dispatcher = MainThreadDispatcher::Instance();
    ASSERT_NE(dispatcher, nullptr);
    queue = dispatcher->queue();
  }
  engine::Client client{engine::ClientOptions()};
  MainThreadDispatcher* dispatcher = nullptr;
  std::shared_ptr<MainThreadDispatcher::Queue> queue;
  std::vector<std::string> ran;
  std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(MainThreadDispatcherTest, ActionsFromAnotherThreadRunInOrderOnTheMainThread) {
  bool allOnMain = true;
  // The queue pointer is copied into the thread. allOnMain and ran need no lock, because only the
  // actions touch them, and those run inside Step after the join.
  std::thread producer([q = queue, this, &allOnMain] {
    for (const char* name : {"A", "B", "C"})
      q->Enqueue([this, &allOnMain, name] {
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
        ran.push_back(name);
      });
  });
  producer.join();
  EXPECT_TRUE(ran.empty());
  client.Step(0.02f);
  EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(queue->size(), 0u);
}

TEST_F(MainThreadDispatcherTest, ManyProducersLoseNothing) {
  // A plain int is enough: the threads only enqueue, and the increments all run in the one Step
  // below. Four producers of 500 make 2000.
  int count = 0;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([q = queue, &count] {
      for (int i = 0; i < 500; ++i) q->Enqueue([&count] { ++count; });
    });
  for (auto& p : producers) p.join();
  client.Step(0.02f);
  EXPECT_EQ(count, 2000);
}

TEST_F(MainThreadDispatcherTest, ActionEnqueuedDuringTheDrainRunsInTheSameFrame) {
  dispatcher->Enqueue([this] {
    ran.push_back("outer");
    // Added while the drain is under way, so the drain must look at the queue again after each
    // action instead of working through a count taken at the start.
    dispatcher->Enqueue([this] { ran.push_back("inner"); });
  });
  client.Step(0.02f);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(MainThreadDispatcherTest, FailingActionEndsTheFrameAndTheRestWaitForTheNext) {
  dispatcher->Enqueue([this] { ran.push_back("A"); });
  dispatcher->Enqueue([] { throw std::runtime_error("chat widget gone"); });
  dispatcher->Enqueue([this] { ran.push_back("C"); });
  client.Step(0.02f);
  EXPECT_EQ(ran, (std::vector<std::string>{"A"}));
  // Only C is left. The failing action was taken off the queue before it ran; otherwise it would
  // throw again every frame and C would never be reached.
  EXPECT_EQ(queue->size(), 1u);
  bool logged = false;
  for (auto& e : client.log().History())
    if (e.level == engine::LogLevel::Exception && e.message.find("chat widget gone") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
  client.Step(0.02f);
  EXPECT_EQ(ran, (std::vector<std::string>{"A", "C"}));
}

TEST_F(MainThreadDispatcherTest, OneInstancePerClientThatSurvivesSceneLoadsAndKeepsItsQueue) {
  engine::Client other{engine::ClientOptions()};
  {
    engine::CurrentClientScope s(other);
    MainThreadDispatcher* mine = MainThreadDispatcher::Instance();
    EXPECT_NE(mine, dispatcher);
    EXPECT_NE(mine->queue(), queue);
    EXPECT_EQ(MainThreadDispatcher::Instance(), mine);
  }
  engine::CurrentClientScope s(client);
  EXPECT_EQ(MainThreadDispatcher::Instance(), dispatcher);
  EXPECT_EQ(dispatcher->gameObject().name(), "MainThreadDispatcher");
  EXPECT_TRUE(dispatcher->gameObject().persistent());
  // Destroyed anyway: the next look-up makes a new one on the same queue.
  queue->Enqueue([this] { ran.push_back("pending"); });
  // Destruction is deferred, so the dispatcher is still there to drain once in the next step.
  client.scene().Destroy(&dispatcher->gameObject());
  client.Step(0.02f);  // the old one drains before it goes
  // Queued while no dispatcher exists. The queue outlives the component, so the entry waits for
  // the next one.
  queue->Enqueue([this] { ran.push_back("later"); });
  MainThreadDispatcher* again = MainThreadDispatcher::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->queue(), queue);
  client.Step(0.02f);
  EXPECT_EQ(ran, (std::vector<std::string>{"pending", "later"}));
}

}  // namespace
