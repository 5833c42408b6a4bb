/*
 * Steps a client frame by frame to pin down when work queued on its inbox runs. Actions posted
 * from this or another thread wait until Step drains them on the calling thread, ahead of the
 * frame hooks. EnqueueAfter holds an action until a frame later than the number given. A ticket
 * from Expect counts as in flight until it is posted or destroyed, and closing a lane drops that
 * lane's work alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

class InboxTest : public ::testing::Test {
 protected:
  Client client{ClientOptions{}};
  std::vector<std::string> ran;
  void Step() { client.Step(1.0f / 60); }
};

TEST_F(InboxTest, RunsAtTheStartOfTheFrameBeforeFrameHooksAndTheScene) {
  auto hook = client.AddFrameHook([this] { ran.push_back("hook"); });
  client.inbox().Enqueue([this] { ran.push_back("inbox"); });
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"inbox", "hook"}));
}

TEST_F(InboxTest, WorkAskedInAFrameWaitsForALaterOneWhileTheRestKeepsItsOrder) {
  Step();
  uint64_t now = client.frameNumber();
  // Frame number N holds the action until a frame after N, so the very next Step already runs it.
  client.inbox().EnqueueAfter(now, [this] { ran.push_back("answer"); });
  client.inbox().Enqueue([this] { ran.push_back("plain"); });
  // Posted while the next frame drains, as a completion that asks again would.
  client.inbox().Enqueue([this] {
    ran.push_back("asks");
    // This runs inside the drain, where frameNumber is already the current frame, so the action
    // waits for the next one; the plain Enqueue after it joins the drain still going on.
    client.inbox().EnqueueAfter(client.frameNumber(), [this] { ran.push_back("second answer"); });
    client.inbox().Enqueue([this] { ran.push_back("same drain"); });
  });
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"answer", "plain", "asks", "same drain"}));
  Step();
  EXPECT_EQ(ran.back(), "second answer");
  EXPECT_EQ(client.inbox().size(), 0u);
}

TEST_F(InboxTest, AClosedLaneDropsWhatItStillHadQueued) {
  InboxLane lane(client.inboxPtr());
  lane.EnqueueAfter(0, [this] { ran.push_back("dropped"); });
  client.inbox().Enqueue([this] { ran.push_back("kept"); });
  lane.Close();
  lane.EnqueueAfter(0, [this] { ran.push_back("after close"); });
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

TEST_F(InboxTest, AFailingActionIsLoggedAndTheRestWaitForTheNextFrame) {
  // A throw ends this frame's drain: the failed action is gone and the one behind it stays queued,
  // so size is 1.
  client.inbox().Enqueue([] { throw std::runtime_error("widget gone"); });
  client.inbox().Enqueue([this] {
    ran.push_back("behind");
    client.inbox().EnqueueAfter(client.frameNumber(), [this] { ran.push_back("asked by it"); });
  });
  Step();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(client.log().CountContaining("widget gone"), 1u);
  EXPECT_EQ(client.inbox().size(), 1u);
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"behind"}));
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"behind", "asked by it"}));
}

TEST_F(InboxTest, WaitForWorkWaitsForExpectedPostsFromOtherThreadsOnly) {
  EXPECT_FALSE(client.inbox().WaitForWork(std::chrono::seconds(10))) << "nothing is out: no wait";
  Step();
  auto ticket = client.inbox().Expect(client.frameNumber());
  EXPECT_EQ(client.inbox().inFlight(), 1u);
  // The worker only queues the action; ran changes in Step on this thread, so it needs no lock.
  std::thread worker([t = std::move(ticket), this]() mutable { t.Post([this] { ran.push_back("from worker"); }); });
  EXPECT_TRUE(client.inbox().WaitForWork(std::chrono::seconds(30)));
  worker.join();
  EXPECT_EQ(client.inbox().inFlight(), 0u);
  Step();
  EXPECT_EQ(ran, (std::vector<std::string>{"from worker"}));

  // Work called off without an answer settles its ticket too.
  { auto dropped = client.inbox().Expect(client.frameNumber()); }
  EXPECT_EQ(client.inbox().inFlight(), 0u);
  InboxLane lane(client.inboxPtr());
  auto onLane = lane.Expect(client.frameNumber());
  lane.Close();
  // The closed lane drops the action, yet the ticket no longer counts as in flight.
  onLane.Post([this] { ran.push_back("closed lane"); });
  EXPECT_EQ(client.inbox().inFlight(), 0u);
  Step();
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(InboxTest, PostsAfterTheClientIsGoneAreDropped) {
  auto phone = std::make_unique<Client>(ClientOptions{});
  // The shared pointer keeps the inbox alive past its client, but it then holds nothing: the
  // queued action is discarded and later ones are refused.
  std::shared_ptr<Inbox> kept = phone->inboxPtr();
  phone->inbox().Enqueue([this] { ran.push_back("never"); });
  phone.reset();
  kept->Enqueue([this] { ran.push_back("never either"); });
  EXPECT_EQ(kept->size(), 0u);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
