/*
 * An MP3 stream is played from a local test server, with downloading on a worker thread and
 * playback advanced by Tick. The fixture puts a station on the server, points the player at it and
 * restarts it, and events record the progress and the reasons for stopping. Two clocks are at
 * work: scene time, passed to Tick, drives the start delay and playback, while network data
 * arrives in real time. Waiting therefore goes through TickUntil, which ticks until a condition
 * holds or a real deadline passes. The last test cuts titles out of metadata blocks without a
 * player.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/Utf8.h"
#include "platform/services/StreamPlayer.h"
#include "support/StepUntil.h"
#include "support/StreamServer.h"

namespace {

using services::StreamPlayer;
using testsupport::StreamServer;


// Ticks on the scene's clock until `done`; between frames it lets the worker run when nothing changed.
bool TickUntil(StreamPlayer& p, const std::function<bool()>& done, float dt = 1.0f / 60) {
  // The deadline is in real time, so a condition that is not met fails the test instead of hanging
  // it. With dt 0 the worker can go on downloading while no sample is played.
  auto until = std::chrono::steady_clock::now() + testsupport::kWorkDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    p.Tick(dt);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class StreamPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mp3 = testsupport::ReadTestMp3(TEST_MEDIA_DIR);
    // Without the media every later test would fail for a misleading reason, so setup stops here.
    ASSERT_GT(mp3.size(), 10000u) << "the test MP3 is missing";
    progressSub = player.bufferingProgress.Subscribe([this](const StreamPlayer::Station& s, float v) {
      progress.push_back(v);
      stationNames.push_back(s.name);
    });
    stoppedSub = player.stopped.Subscribe([this](const StreamPlayer::Station&, const std::string& why) {
      stops.push_back(why);
    });
  }
  void Play(const std::string& path, StreamServer::Station st) {
    // The station is on the server before the restart, so the path exists by the time the worker
    // asks for it.
    server.Add(path, std::move(st));
    player.currentStation() = {server.Url(path), "Station " + path};
    player.Restart(0.3f);
  }
  StreamServer::Station Loop(std::vector<std::string> titles = {"First song", "Second song"}) {
    StreamServer::Station s;
    s.mp3 = mp3;
    s.titles = std::move(titles);
    s.blocksPerTitle = 3;
    return s;
  }

  std::string mp3;
  // The server is declared before the player and so outlives it; the subscriptions come last and
  // are released first.
  StreamServer server;
  StreamPlayer::Options options{};
  StreamPlayer player{[] {
    StreamPlayer::Options o;
    // A short timeout, so that the stall case ends quickly.
    o.stallTimeout = 0.3;
    return o;
  }()};
  std::vector<float> progress;
  std::vector<std::string> stationNames, stops;
  engine::Subscription progressSub, stoppedSub;
};

TEST_F(StreamPlayerTest, PlaysOnTheSceneClockWithItsTitlesAndProgress) {
  Play("/live", Loop());
  // The delay runs on the ticks: nothing connects before 0.3 s of them.
  for (int i = 0; i < 10; ++i) player.Tick(1.0f / 60);
  // Ten ticks are about 0.17 s, short of the 0.3 s delay.
  EXPECT_EQ(server.listeners(), 0);
  EXPECT_EQ(player.playTime(), 0.0f);
  ASSERT_TRUE(TickUntil(player, [&] { return player.state() == StreamPlayer::State::Playing; }));
  EXPECT_EQ(player.sampleRate(), 44100);
  ASSERT_FALSE(progress.empty());
  // Progress has to begin at 0, end at 1 and not fall in between.
  EXPECT_EQ(progress.front(), 0.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(stationNames.back(), "Station /live");
  // Ticking with 0 holds playback still, so the first title cannot pass by while the test waits
  // for it.
  ASSERT_TRUE(TickUntil(player, [&] { return player.streamTitle() == "First song"; }, 0));
  // Samples are used on the scene's clock: one second of ticks plays one second.
  ASSERT_TRUE(TickUntil(player, [&] { return player.bufferedSeconds() > 3; }, 0));
  // More than 3 s are buffered by now, so the next second of playback cannot run dry, whatever the
  // network does.
  float before = player.playTime();
  for (int i = 0; i < 60; ++i) player.Tick(1.0f / 60);
  EXPECT_NEAR(player.playTime() - before, 1.0f, 0.01f);
  ASSERT_TRUE(TickUntil(player, [&] { return player.streamTitle() == "Second song"; }));
  EXPECT_TRUE(stops.empty());
}

TEST_F(StreamPlayerTest, BadStationsFailWithAReasonAndStopTheirThread) {
  struct Case {
    const char* name;
    StreamServer::Kind kind;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"404", StreamServer::Kind::NotFound, "HTTP 404"},
      {"an HTML page", StreamServer::Kind::Html, "Not an audio stream (text/html)"},
      {"garbage", StreamServer::Kind::Garbage, "Not an MP3 stream"},
      {"a stall", StreamServer::Kind::Stall, "The stream stalled"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One player serves all the cases, so the reason left by the previous one must be cleared or
    // the wait would end at once.
    stops.clear();
    StreamServer::Station st = Loop();
    st.kind = c.kind;
    st.stallAfter = 64 * 1024;
    Play("/bad" + std::to_string(n++), st);
    ASSERT_TRUE(TickUntil(player, [&] { return !stops.empty(); }));
    // rfind from position 0 tests for a prefix, so a message may add detail after the reason.
    EXPECT_EQ(stops.front().rfind(c.reason, 0), 0u) << stops.front();
    EXPECT_EQ(player.state(), StreamPlayer::State::Failed);
    // The worker must already be finished when the stop is reported, not some time later.
    EXPECT_FALSE(player.workerRunning());
  }
  // A failed station leaves the player able to play the next one.
  Play("/good", Loop());
  ASSERT_TRUE(TickUntil(player, [&] { return player.state() == StreamPlayer::State::Playing; }));
}

TEST_F(StreamPlayerTest, BadMetadataIsSkippedAndATitleIsShownPlainAndBounded) {
  StreamServer::Station st = Loop();
  st.kind = StreamServer::Kind::BadMetadata;
  Play("/meta", st);
  ASSERT_TRUE(TickUntil(player, [&] { return !player.streamTitle().empty(); }));
  const std::string& t = player.streamTitle();
  EXPECT_TRUE(backend::IsUtf8(t));
  // Read as unsigned, because bytes from 0x80 up are negative in a signed char and would fail the
  // comparison.
  for (unsigned char c : t) EXPECT_GE(c, 0x20);
  // Markup in a title is kept as ordinary characters.
  EXPECT_EQ(t.rfind("<b>bold</b>", 0), 0u) << t;
  // Skipped metadata must not disturb the sound, so playback has to get past one second.
  ASSERT_TRUE(TickUntil(player, [&] { return player.playTime() > 1; }));
  EXPECT_EQ(player.state(), StreamPlayer::State::Playing);
}

TEST_F(StreamPlayerTest, AStreamThatEndsStopsAfterItsLastSample) {
  StreamServer::Station st = Loop();
  st.kind = StreamServer::Kind::Once;
  Play("/once", st);
  // Ticks of a quarter second get through the six-second file in about 24 steps of playback.
  ASSERT_TRUE(TickUntil(player, [&] { return !stops.empty(); }, 0.25f));
  // An empty reason marks a natural end and tells it apart from a failure.
  EXPECT_EQ(stops, std::vector<std::string>{""});
  EXPECT_EQ(player.state(), StreamPlayer::State::Ended);
  EXPECT_NEAR(player.playTime(), 6.0f, 0.1f);  // the whole file, give or take a frame
}

TEST_F(StreamPlayerTest, StopEndsTheWorkerAndTheConnection) {
  Play("/live", Loop());
  ASSERT_TRUE(TickUntil(player, [&] { return player.state() == StreamPlayer::State::Playing; }));
  EXPECT_TRUE(player.workerRunning());
  player.Stop();
  // Stop waits for the worker, so this holds without another tick.
  EXPECT_FALSE(player.workerRunning());
  EXPECT_EQ(player.state(), StreamPlayer::State::Stopped);
  float at = player.playTime();
  for (int i = 0; i < 30; ++i) player.Tick(1.0f / 60);
  EXPECT_EQ(player.playTime(), at);
  // The server notices the closed connection in its own time, so this is waited for and not
  // checked at once.
  ASSERT_TRUE(TickUntil(player, [&] { return server.listeners() == 0; }));
}

TEST_F(StreamPlayerTest, RestartingTwiceKeepsOneConnection) {
  Play("/live", Loop());
  // Play has already started a delayed connect, and no tick has run since. The second restart has
  // to replace it, or the server would count two listeners.
  player.Restart(0.3f);
  ASSERT_TRUE(TickUntil(player, [&] { return player.state() == StreamPlayer::State::Playing; }));
  EXPECT_EQ(server.listeners(), 1);
}

TEST(StreamTitleTest, TitlesAreCutOutOfTheirBlockSafely) {
  struct Case {
    std::string block;
    bool found;
    std::string title;
  };
  // A title ends at a quote followed by a semicolon, which lets "It's mine" keep its apostrophe;
  // with no such end the rest of the block is the title. Control characters are dropped, and the
  // byte 0xFF becomes the three-byte replacement character. The limit of 256 is in bytes: 255
  // letters and a two-byte one make 257, so the last letter is left out whole and not split.
  const std::vector<Case> cases = {
      {"StreamTitle='Artist - Song';StreamUrl='';", true, "Artist - Song"},
      {"StreamUrl='x';", false, ""},
      {"StreamTitle='';", true, ""},
      {"StreamTitle='Unterminated", true, "Unterminated"},
      {"StreamTitle='It's mine';", true, "It's mine"},
      {"StreamTitle='a\nb\x01';", true, "ab"},
      {"StreamTitle='\xff';", true, "\xEF\xBF\xBD"},
      {"StreamTitle='" + std::string(300, 'x') + "';", true, std::string(256, 'x')},
      {"StreamTitle='" + std::string(255, 'x') + "я';", true, std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.substr(0, 40));
    // The old text shows that a block without a title leaves the output untouched, while an empty
    // title clears it.
    std::string t = "old";
    EXPECT_EQ(services::ParseStreamTitle(c.block, 256, t), c.found);
    EXPECT_EQ(t, c.found ? c.title : "old");
  }
}

}  // namespace
