/*
 * A recorded feed is played back on a client's clock, and what its events report is written down
 * as text. The fixture builds the feed and subscribes to its events, Run steps the client in
 * frames of 1/60 s, and the tests compare the seen and errors lists with what the lines should
 * give. Playback starts after a connect call and a short delay, so the connection state and the
 * event times both depend on how long Run has stepped. The last test also passes events straight
 * to Deliver.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/services/FileLiveFeed.h"

namespace {

// The first line names the host and room, and the rest are events. The comment at 0.2 stands near
// the end but must play first. Bob's streak rises from 1 to 3, then falls to 2, and then another
// sender uses its key; streak "s9" is ended without having been opened.
const char* kFeed = R"({"type": "stream", "host": "streamer", "room": "7001"}
{"t": 0.5, "type": "join", "user": "anna"}
{"t": 1.0, "type": "like", "user": "anna", "count": 15}
{"t": 1.5, "type": "gift", "user": "bob", "streak": "s1", "amount": 1, "cost": 5}
{"t": 1.6, "type": "gift", "user": "bob", "streak": "s1", "amount": 3, "cost": 5}
{"t": 1.7, "type": "gift", "user": "bob", "streak": "s1", "amount": 2, "cost": 5}
{"t": 1.8, "type": "gift", "user": "eve", "streak": "s1", "amount": 4, "cost": 5}
{"t": 2.0, "type": "streak_end", "streak": "s1"}
{"t": 2.1, "type": "streak_end", "streak": "s9"}
{"t": 0.2, "type": "comment", "user": "anna", "text": "hi"}
{"t": 3, "type": "fly"}
)";

class FileLiveFeedTest : public ::testing::Test {
 protected:
  static engine::ClientOptions Named(const char* name) {
    engine::ClientOptions o;
    o.name = name;
    return o;
  }
  engine::Client phone{Named("phone")};
  // Members are destroyed in reverse order, so the subscriptions go before the feed, and the feed
  // before the phone it was built with.
  std::unique_ptr<services::FileLiveFeed> feed;
  std::vector<std::string> seen, errors;
  std::vector<engine::Subscription> subs;

  void SetUp() override {
    engine::CurrentClientScope s(phone);
    feed = std::make_unique<services::FileLiveFeed>(phone, kFeed, "", "feed");
    subs.push_back(feed->onConnected.Subscribe([this] { seen.push_back("connected"); }));
    subs.push_back(feed->onDisconnected.Subscribe([this] { seen.push_back("disconnected"); }));
    subs.push_back(feed->onJoin.Subscribe([this](const services::LiveUser& u) { seen.push_back("join " + u.uniqueId); }));
    subs.push_back(feed->onLike.Subscribe([this](const services::LiveUser& u, int64_t n) {
      seen.push_back("like " + u.uniqueId + " " + std::to_string(n));
    }));
    subs.push_back(feed->onComment.Subscribe(
        [this](const services::LiveUser& u, const std::string& t) { seen.push_back("comment " + u.uniqueId + " " + t); }));
    // A gift is announced once, and its later amounts and its end arrive through events on the
    // gift itself. They are therefore subscribed to here, while the gift is being announced, and
    // kept in subs with the others.
    subs.push_back(feed->onGift.Subscribe([this](services::LiveGiftPtr g) {
      seen.push_back("gift " + g->sender.uniqueId + " " + std::to_string(g->amount));
      subs.push_back(g->amountChanged.Subscribe([this](services::LiveGift&, int change, int amount) {
        seen.push_back("amount +" + std::to_string(change) + " = " + std::to_string(amount));
      }));
      subs.push_back(g->streakFinished.Subscribe(
          [this](services::LiveGift&, int amount) { seen.push_back("finished " + std::to_string(amount)); }));
    }));
  }
  void Run(float seconds) {
    // The time is cut to whole frames, so 0.4 s is 24 steps.
    for (int i = 0; i < int(seconds * 60); ++i) phone.Step(1.0f / 60.0f);
  }
  services::LiveStream::OnError Errors() {
    return [this](const std::string& e) { errors.push_back(e); };
  }
};

TEST_F(FileLiveFeedTest, PlaysItsLinesInTimeAfterTheConnectionOpensAndKeepsStreaksWhole) {
  EXPECT_EQ(feed->lineCount(), 9u);
  EXPECT_EQ(feed->refusedLines(), 1u);
  EXPECT_TRUE(phone.log().Contains("feed:11: unknown kind \"fly\""));
  feed->ConnectToHost("streamer", Errors());
  EXPECT_TRUE(feed->connecting());
  EXPECT_EQ(feed->hostName(), "streamer");
  Run(0.4f);
  // The connection opens between 0.4 and 0.6 s, and until then not even the connected event may
  // fire.
  EXPECT_TRUE(seen.empty());
  Run(0.2f);
  ASSERT_TRUE(feed->connected());
  EXPECT_EQ(feed->roomId(), "7001");
  Run(2.5f);
  // Going from 1 to 3 reports a change of 2. The drop to 2 and the gift from eve change nothing,
  // so the streak finishes at 3, the last accepted amount.
  const std::vector<std::string> want = {"connected", "comment anna hi", "join anna", "like anna 15", "gift bob 1",
                                         "amount +2 = 3", "finished 3"};
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(phone.log().Contains("streak 's1' went down from 3 to 2; dropped"));
  EXPECT_TRUE(phone.log().Contains("streak 's1' names another sender or cost; dropped"));
  EXPECT_TRUE(phone.log().Contains("the end of streak 's9', which is not open; dropped"));
  EXPECT_EQ(feed->openStreaks(), 0u);
}

TEST_F(FileLiveFeedTest, AWrongHostOrRoomIsAnErrorAndAFilledRoomWins) {
  feed->ConnectToHost("somebody", Errors());
  Run(1);
  EXPECT_FALSE(feed->connected() || feed->connecting());
  ASSERT_EQ(errors.size(), 1u);
  // The refusal comes through the callback given to the connect call and leaves the feed neither
  // connected nor connecting.
  EXPECT_EQ(errors[0], "host 'somebody' is not live");

  feed->ConnectToRoom("7001", Errors());
  // With a room alone the host is unknown at first; it is filled in from the feed once the
  // connection opens.
  EXPECT_EQ(feed->hostName(), "");
  EXPECT_EQ(feed->roomId(), "7001");
  Run(1);
  EXPECT_TRUE(feed->connected());
  EXPECT_EQ(feed->hostName(), "streamer");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(FileLiveFeedTest, CancellingWhileConnectingNeverConnects) {
  feed->ConnectToHost("streamer", Errors());
  Run(0.2f);
  // This comes before the connection would have opened. The two seconds after it are long enough
  // to show that the pending connect is gone, yet one disconnected event is still sent.
  feed->Disconnect();
  Run(2);
  EXPECT_FALSE(feed->connected() || feed->connecting());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "connected"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "disconnected"), 1);
}

TEST_F(FileLiveFeedTest, OpenStreaksAreBoundedAndAMissingPictureIsNull) {
  engine::CurrentClientScope s(phone);
  feed->ConnectToHost("streamer", Errors());
  // At 0.6 s the feed has not reached its first gift at 1.5, so no streak is open and the full
  // limit is available to the loop.
  Run(0.6f);
  int gifts = 0;
  auto sub = feed->onGift.Subscribe([&](services::LiveGiftPtr) { ++gifts; });
  // Every key is new, so each event asks for another open streak. The last five go over the limit:
  // they raise no gift, and the log mentions it once.
  for (size_t i = 0; i < services::LiveStream::kMaxOpenStreaks + 5; ++i) {
    services::LiveFeedEvent e;
    e.kind = services::LiveFeedEvent::Kind::Gift;
    e.user = "v";
    e.streak = "k" + std::to_string(i);
    e.amount = 1;
    e.cost = 1;
    feed->Deliver(e);
  }
  EXPECT_EQ(size_t(gifts), services::LiveStream::kMaxOpenStreaks);
  EXPECT_EQ(phone.log().CountContaining("streaks are open; new gifts are dropped"), 1u);

  bool called = false;
  // Starts as a real sprite, so a null afterwards can have come from the callback alone.
  engine::SpritePtr got = std::make_shared<engine::Sprite>();
  feed->RequestPicture("../secret.png", [&](engine::SpritePtr p) {
    called = true;
    got = p;
  });
  Run(0.1f);
  EXPECT_TRUE(called);
  EXPECT_EQ(got, nullptr);
}

}  // namespace
