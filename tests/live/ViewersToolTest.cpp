#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZombieFixture.h"
#include "live/TikTokLiveGameManager.h"
#include "live/ZombieNPC.h"
#include "platform/services/ClientServices.h"
#include "platform/services/SocketLiveFeed.h"
#include "support/RealTimeUntil.h"

extern char** environ;

namespace {

// A "citygame viewers" child on a free port, with its input on a pipe.
class ViewersProcess {
 public:
  bool Start(const std::vector<std::string>& extra) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return false;
    std::vector<std::string> args = {CITYGAME_BIN, "viewers", "--port", "0", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    int rc = posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(in[0]);
    input_ = in[1];
    if (rc != 0) return false;
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
      }
    }
    output_ = out[0];
    size_t colon = text.find("127.0.0.1:");
    port = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 10);
    return port > 0;
  }
  void Type(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(input_, l.data(), l.size()), ssize_t(l.size()));
  }
  void Quit() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pid_ = 0;
  }
  ~ViewersProcess() {
    if (pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  int port = 0;

 private:
  pid_t pid_ = 0;
  int input_ = -1, output_ = -1;
};

std::string WriteFeed(const std::string& name, const std::string& text) {
  std::string dir = testing::TempDir() + "viewers_" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/feed.jsonl") << text;
  return dir + "/feed.jsonl";
}

const char* kFeed = R"({"type": "stream", "host": "streamer", "room": "7001"}
{"t": 0.1, "type": "join", "user": "anna"}
{"t": 0.2, "type": "like", "user": "anna", "count": 15}
{"t": 0.3, "type": "comment", "user": "anna", "text": "привет"}
{"t": 0.4, "type": "comment", "user": "anna", "text": 12}
)";

class ViewersTool : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ClientOptions o;
    o.name = "streamer";
    phone = &runtime.AddClient(o);
  }
  void Feed(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--feed", WriteFeed("basic", kFeed)});
    ASSERT_TRUE(tool.Start(extra));
    engine::CurrentClientScope s(*phone);
    feed = std::make_shared<services::SocketLiveFeed>(*phone, uint16_t(tool.port));
    subs.push_back(feed->onJoin.Subscribe([this](const services::LiveUser& u) { seen.push_back("join " + u.uniqueId); }));
    subs.push_back(feed->onLike.Subscribe(
        [this](const services::LiveUser& u, int64_t n) { seen.push_back("like " + u.uniqueId + " " + std::to_string(n)); }));
    subs.push_back(feed->onComment.Subscribe(
        [this](const services::LiveUser& u, const std::string& t) { seen.push_back("comment " + t); }));
    subs.push_back(feed->onDisconnected.Subscribe([this] { seen.push_back("disconnected"); }));
    subs.push_back(feed->onConnected.Subscribe([this] { seen.push_back("connected"); }));
  }
  bool Until(const std::function<bool()>& done, double seconds = 10) {
    return testsupport::RealTimeUntil(runtime, done, seconds);
  }
  services::LiveStream::OnError Errors() {
    return [this](const std::string& e) { errors.push_back(e); };
  }
  void Connect(const std::string& host, const std::string& room) {
    engine::CurrentClientScope s(*phone);
    if (!room.empty()) feed->ConnectToRoom(room, Errors());
    else feed->ConnectToHost(host, Errors());
  }

  engine::Runtime runtime;
  engine::Client* phone = nullptr;
  ViewersProcess tool;
  std::shared_ptr<services::SocketLiveFeed> feed;
  std::vector<std::string> seen, errors;
  std::vector<engine::Subscription> subs;
};

TEST_F(ViewersTool, AConnectByHostOrRoomPlaysTheFeedAndLinesTypedOnItsInput) {
  struct Row {
    const char* host;
    const char* room;
  };
  for (Row r : {Row{"streamer", ""}, Row{"", "7001"}}) {
    SCOPED_TRACE(r.host);
    Feed();
    Connect(r.host, r.room);
    EXPECT_TRUE(feed->connecting());
    ASSERT_TRUE(Until([&] { return feed->connected(); }));
    EXPECT_EQ(feed->hostName(), "streamer");
    EXPECT_EQ(feed->roomId(), "7001");
    ASSERT_TRUE(Until([&] { return seen.size() >= 4; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"connected", "join anna", "like anna 15", "comment привет"}));
    tool.Type(R"({"type": "like", "user": "bob", "count": 2})");
    tool.Type("garbage");
    ASSERT_TRUE(Until([&] { return seen.size() >= 5; }));
    EXPECT_EQ(seen.back(), "like bob 2");
    EXPECT_TRUE(Until([&] { return feed->refusedLines() == 2; }));  // the typed garbage and the feed's bad comment
    EXPECT_TRUE(phone->log().Contains("Live stream: a line from the viewers tool: \"text\" is not a text; dropped"));
    // The tool quitting ends the feed on the phone.
    tool.Quit();
    ASSERT_TRUE(Until([&] { return !feed->connected(); }));
    EXPECT_EQ(seen.back(), "disconnected");
    tool = ViewersProcess();
    seen.clear();
    feed.reset();
  }
}

TEST_F(ViewersTool, AWrongHostIsRefusedWithTheToolsErrorAndACancelledAttemptNeverConnects) {
  Feed({"--delay", "1"});
  Connect("somebody", "");
  ASSERT_TRUE(Until([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], "host 'somebody' is not live");
  EXPECT_FALSE(feed->connected() || feed->connecting());

  Connect("streamer", "");
  Until([] { return false; }, 0.3);
  ASSERT_TRUE(feed->connecting());
  {
    engine::CurrentClientScope s(*phone);
    feed->Disconnect();
  }
  Until([] { return false; }, 2);
  EXPECT_FALSE(feed->connected() || feed->connecting());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "connected"), 0);
  EXPECT_EQ(errors.size(), 1u);
}

// Ten thousand gift lines from the tool reach the streamer's panel; its zombies stay within the bound.
class ViewersMatch : public zombietest::Zombies {};

TEST_F(ViewersMatch, TenThousandGiftsFromTheToolStayWithinTheZombieBound) {
  std::string text = R"({"type": "stream", "host": "streamer"})"
                     "\n";
  for (int v = 0; v < 100; ++v)
    for (int a = 1; a <= 100; ++a)
      text += R"({"t": )" + std::to_string(0.2 + 0.0001 * (v * 100 + a)) + R"(, "type": "gift", "user": "v)" +
              std::to_string(v) + R"(", "streak": "s)" + std::to_string(v) + R"(", "amount": )" + std::to_string(a) +
              R"(, "cost": 1})" + "\n";
  ViewersProcess tool;
  ASSERT_TRUE(tool.Start({"--feed", WriteFeed("gifts", text)}));
  Start(2);
  auto feed = std::make_shared<services::SocketLiveFeed>(mc->client(0), uint16_t(tool.port));
  services::Provide<services::LiveStream>(mc->client(0), feed);
  int notes = 0;
  std::vector<engine::Subscription> subs;
  subs.push_back(feed->onGift.Subscribe([&](services::LiveGiftPtr g) {
    ++notes;
    subs.push_back(g->amountChanged.Subscribe([&](services::LiveGift&, int, int) { ++notes; }));
  }));
  auto* panel = mc->With(0, [&] { return mc->scene(0).Instantiate("LivePanel"); })
                    ->GetComponent<live::TikTokLiveGameManager>();
  mc->Step(5);
  panel->ifHostId->SetText("streamer");
  mc->With(0, [&] { panel->btnConnect->Click(); });
  ASSERT_TRUE(testsupport::RealTimeUntil(mc->runtime(), [&] { return notes == 10000; }, 60)) << notes;
  mc->Step(3);
  int own = 0, seen = 0;
  for (auto* z : mc->scene(0).FindObjectsOfType<live::ZombieNPC>()) own += z->isOwner() ? 1 : 0;
  for (auto* z : mc->scene(1).FindObjectsOfType<live::ZombieNPC>()) seen += z->isOwner() ? 0 : 1;
  EXPECT_EQ(own, 40);
  EXPECT_EQ(seen, 40);
  EXPECT_EQ(feed->refusedLines(), 0u);
}

}  // namespace
