/*
 * Plays car radios against a local test station server and checks the hub's texts, load bar and
 * buttons, the running status checks and the stream's worker thread. The fixture builds one hub,
 * Car() gives a spawned car a fresh player and its stations, and InitButtons ties that radio to
 * the hub's controls, after which clicks drive it. One hub serves all the cars of a test, so only
 * the radio initialised last may write to it. Streaming happens on real threads, so tests wait for
 * a condition with Until instead of trusting a fixed number of frames.
 */
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CarFixture.h"
#include "data/RadioStationSO.h"
#include "gameplay/MatchHost.h"
#include "gameplay/cars/RadioController.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"
#include "support/StepUntil.h"
#include "support/StreamServer.h"

namespace cartest {
namespace {

using gameplay::CarController;
using gameplay::RadioController;
using testsupport::StreamServer;



class Radio : public CarMatch {
 protected:
  void SetUp() override {
    mp3 = testsupport::ReadTestMp3(TEST_MEDIA_DIR);
    // Stops here when the media is missing, rather than letting the stream tests run into timeouts
    // with an empty station.
    ASSERT_GT(mp3.size(), 10000u) << "the test MP3 is missing";
    Start(1);
    // The controls are created with client 0 current. The scene owns them, and the fixture keeps
    // only a bare pointer to the hub.
    hub = mc->With(0, [&] {
      engine::Scene& s = mc->scene(0);
      auto& h = s.CreateGameObject("Hub")->AddComponent<CarHub>();
      auto button = [&](const char* name) { return &s.CreateGameObject(name)->AddComponent<engine::Button>(); };
      h.radio.playRadio = button("Play");
      h.radio.stopRadio = button("Stop");
      h.radio.nextRadio = button("Next");
      h.radio.prevRadio = button("Prev");
      h.radio.nameRadio = &s.CreateGameObject("Name")->AddComponent<engine::Text>();
      h.radio.nameSongRadio = &s.CreateGameObject("Song")->AddComponent<engine::Text>();
      h.radio.nameSongLoadBar = &s.CreateGameObject("Bar")->AddComponent<engine::Image>();
      return &h;
    });
  }

  // A shipped car whose radio plays the given stations of the test server, on a quick-to-give-up player.
  RadioController* Car(float x, const std::vector<std::string>& paths) {
    CarController* car = Spawn(0, "Car_Sedan", engine::Vec3(x, 0.3f, 0));
    EXPECT_NE(car, nullptr);
    // The car gets two frames to start before its radio is read.
    mc->Step(2);
    RadioController* radio = car ? car->radioController.get() : nullptr;
    EXPECT_NE(radio, nullptr);
    if (!radio) return nullptr;
    services::StreamPlayer::Options o;
    // A silent station fails after 0.3 seconds, which keeps the stall case short.
    o.stallTimeout = 0.3;
    radio->SetPlayer(std::make_unique<services::StreamPlayer>(o));
    radio->radioStations.clear();
    for (const std::string& p : paths) {
      auto st = std::make_unique<data::RadioStationSO>();
      // Tests compare the shown name with this form, so the path "/a" appears as "Station /a".
      st->nameStation = "Station " + p;
      st->url = server.Url(p);
      radio->radioStations.push_back(st.get());
      // The radio's list holds bare pointers, so the fixture owns the stations. Moving the
      // unique_ptr leaves the object where it is, and the pointer stored above stays valid even
      // when this vector grows.
      stations.push_back(std::move(st));
    }
    return radio;
  }
  StreamServer::Station Loop(StreamServer::Kind kind = StreamServer::Kind::Loop) {
    StreamServer::Station s;
    s.kind = kind;
    s.mp3 = mp3;
    s.titles = {"First song", "Second song"};
    s.blocksPerTitle = 3;
    // At 64 * 1024 = 65536 a stalling station may start to play before it goes quiet, which is why
    // the bad station test does not check the title in that case.
    s.stallAfter = 64 * 1024;
    return s;
  }
  // Steps client 0 until the condition holds. The short sleep on each check gives the worker and
  // server threads real time to run, since the frames alone could pass faster than data arrives.
  bool Until(const std::function<bool()>& done) {
    engine::Client* c = &mc->client(0);
    return testsupport::StepUntil(std::vector<engine::Client*>{c}, [&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // the decoder's thread runs meanwhile
      return done();
    });
  }
  void Click(engine::Ref<engine::Button>& b) {
    mc->With(0, [&] { b->Click(); });
  }
  // True only when all four buttons are usable, so waiting for !ButtonsOn() ends as soon as one of
  // them is locked.
  bool ButtonsOn() const {
    const auto& c = hub->radio;
    return c.playRadio->interactable && c.stopRadio->interactable && c.nextRadio->interactable &&
           c.prevRadio->interactable;
  }
  const std::string& song() const { return hub->radio.nameSongRadio->text; }

  std::string mp3;
  StreamServer server;
  CarHub* hub = nullptr;
  std::vector<std::unique_ptr<data::RadioStationSO>> stations;
};

// Uses CarMatch rather than the Radio fixture because Car() would replace the shipped stations
// that are checked here.
TEST_F(CarMatch, EveryShippedCarCarriesARadioWithTheStations) {
  Start(1);
  float x = 0;
  for (const char* name : {"Car_Sedan", "Car_Hatchback", "Car_Pickup", "Car_Sports", "Car_Van", "Car_Muscle"}) {
    SCOPED_TRACE(name);
    CarController* car = Spawn(0, name, engine::Vec3(x, 0.3f, 0));
    x += 10;
    ASSERT_NE(car, nullptr);
    mc->Step(1);
    RadioController* radio = car->radioController.get();
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->carController.get(), car);
    ASSERT_EQ(radio->radioStations.size(), 3u);
    for (auto* s : radio->radioStations) {
      ASSERT_NE(s, nullptr);
      EXPECT_FALSE(s->nameStation.empty());
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(s->url.rfind("http://", 0), 0u) << s->url;
    }
    ASSERT_TRUE(radio->audioNoize);
    ASSERT_TRUE(radio->audioSource);
    EXPECT_EQ(radio->audioSource->clip, radio->audioNoize) << "the noise is the source's clip from the start";
    ASSERT_TRUE(radio->lowPassFilter);
    EXPECT_TRUE(radio->lowPassFilter->enabled()) << "muffled until the local player sits inside";
  }
}

TEST_F(Radio, PlayShowsLoadingThenTheTitleWhileTheBarAndButtonsFollowTheFill) {
  server.Add("/live", Loop());
  RadioController* radio = Car(0, {"/live"});
  ASSERT_NE(radio, nullptr);
  mc->With(0, [&] { radio->InitButtons(); });
  Click(hub->radio.playRadio);
  EXPECT_EQ(hub->radio.nameRadio->text, "Station /live");
  EXPECT_EQ(song(), "loading...");
  EXPECT_EQ(radio->audioSource->played().back().clip, radio->audioNoize->name) << "static while it connects";
  // Connecting: the bar is empty and the buttons wait for the fill.
  ASSERT_TRUE(Until([&] { return !ButtonsOn(); }));
  EXPECT_LT(hub->radio.nameSongLoadBar->fillAmount, 1.0f);
  // Time above 0 means that sound has begun, so the bar must be full and the buttons free from
  // here on.
  ASSERT_TRUE(Until([&] { return radio->time > 0; }));
  EXPECT_EQ(hub->radio.nameSongLoadBar->fillAmount, 1.0f);
  EXPECT_TRUE(ButtonsOn());
  EXPECT_EQ(song(), "loading...") << "the title waits a second after the sound starts";
  ASSERT_TRUE(Until([&] { return song() != "loading..."; }));
  // Either title is right, because the station changes titles as it streams and the first may have
  // passed before the text is updated.
  EXPECT_TRUE(song() == "First song" || song() == "Second song") << song();
  EXPECT_FALSE(hub->radio.nameSongRadio->richText);
  // The status check ends by itself once the title is shown.
  EXPECT_EQ(radio->statusChecksRunning(), 0);
}

TEST_F(Radio, TwoPlaysLeaveOneStatusCheckAndOneBufferingHandler) {
  server.Add("/live", Loop());
  RadioController* radio = Car(0, {"/live"});
  ASSERT_NE(radio, nullptr);
  for (int i = 0; i < 3; ++i) mc->With(0, [&] { radio->InitButtons(); });  // in and out of the same car
  EXPECT_EQ(radio->radioPlayer->bufferingProgress.size(), 1u);
  Click(hub->radio.playRadio);
  // Lets the first play get under way, so that the second has a running check and connection to
  // replace.
  mc->Step(20);
  Click(hub->radio.playRadio);
  EXPECT_EQ(radio->statusChecksRunning(), 1);
  ASSERT_TRUE(Until([&] { return song() != "loading..."; }));
  EXPECT_EQ(radio->statusChecksRunning(), 0);
  EXPECT_EQ(server.listeners(), 1) << "the first play's connection is gone";
}

TEST_F(Radio, StationsWrapBothWaysAndAnEmptyListIgnoresTheButtons) {
  // None of these paths is added to the server: only the index and the name matter here, not the
  // sound.
  RadioController* radio = Car(0, {"/a", "/b", "/c"});
  ASSERT_NE(radio, nullptr);
  mc->With(0, [&] { radio->InitButtons(); });
  struct Case {
    int from;
    bool next;
    int to;
  };
  // With three stations, next from 2 must wrap to 0 and previous from 0 to 2, while the other rows
  // step without wrapping. The last row must end on 0, because the empty-list check below expects
  // the index to still be 0.
  for (const Case& c : std::vector<Case>{{2, true, 0}, {0, false, 2}, {1, true, 2}, {1, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.from) + (c.next ? " next" : " previous"));
    radio->currentStationIndex = c.from;
    Click(c.next ? hub->radio.nextRadio : hub->radio.prevRadio);
    EXPECT_EQ(radio->currentStationIndex, c.to);
    // The index picks the letter: 2 gives 'a' + 2 = 'c', so the name must be "Station /c".
    EXPECT_EQ(hub->radio.nameRadio->text, std::string("Station /") + char('a' + c.to));
  }
  radio->radioStations.clear();
  // Blanking the name makes any write by the clicks below visible.
  hub->radio.nameRadio->SetText("");
  for (auto* b : {&hub->radio.playRadio, &hub->radio.nextRadio, &hub->radio.prevRadio}) Click(*b);
  EXPECT_EQ(hub->radio.nameRadio->text, "");
  EXPECT_EQ(radio->currentStationIndex, 0);
}

TEST_F(Radio, AfterMovingFromCarAToCarBOnlyBWritesTheControls) {
  server.Add("/a", Loop());
  server.Add("/b", Loop());
  RadioController* a = Car(0, {"/a", "/b"});
  RadioController* b = Car(10, {"/a", "/b"});
  ASSERT_TRUE(a && b);
  mc->With(0, [&] { a->InitButtons(); });
  Click(hub->radio.playRadio);
  ASSERT_TRUE(Until([&] { return a->time > 0; }));
  // The player leaves car A, still playing, for car B.
  mc->With(0, [&] { b->InitButtons(); });
  // The empty text and the half-full bar are markers: a write from car A's radio would change
  // them.
  hub->radio.nameSongRadio->SetText("");
  hub->radio.nameSongLoadBar->fillAmount = 0.5f;
  // Two seconds outlast the one-second wait before a title is shown, so car A's check has had its
  // chance to write.
  mc->RunFor(2.0f);
  EXPECT_EQ(song(), "") << "car A's status check wrote car B's controls";
  EXPECT_EQ(hub->radio.nameSongLoadBar->fillAmount, 0.5f);
  EXPECT_GT(a->time, 1.0f) << "car A's stream keeps playing";
  Click(hub->radio.nextRadio);
  EXPECT_EQ(b->currentStationIndex, 1);
  EXPECT_EQ(a->currentStationIndex, 0);
  EXPECT_EQ(hub->radio.nameRadio->text, "Station /b");
  Click(hub->radio.stopRadio);
  // The stop button must reach car B's player only, with car A's stream left running.
  EXPECT_EQ(b->radioPlayer->state(), services::StreamPlayer::State::Stopped);
  EXPECT_NE(a->radioPlayer->state(), services::StreamPlayer::State::Stopped);
}

TEST_F(Radio, ABadStationIsLoggedAndLeavesTheButtonsUsable) {
  struct Case {
    const char* name;
    StreamServer::Kind kind;
  };
  const std::vector<Case> cases = {
      {"404", StreamServer::Kind::NotFound},
      {"an HTML page", StreamServer::Kind::Html},
      {"garbage", StreamServer::Kind::Garbage},
      {"a stall", StreamServer::Kind::Stall},
  };
  RadioController* radio = Car(0, {"/bad"});
  ASSERT_NE(radio, nullptr);
  mc->With(0, [&] { radio->InitButtons(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path serves a different kind of failure on each pass, so the radio itself needs no
    // change.
    server.Add("/bad", Loop(c.kind));
    // The history must be empty before the click, or the message from the previous pass would end
    // the wait at once.
    mc->client(0).log().ClearHistory();
    Click(hub->radio.playRadio);
    ASSERT_TRUE(Until([&] { return mc->client(0).log().Contains("Radio: the station 'Station /bad' failed"); }));
    EXPECT_EQ(radio->radioPlayer->state(), services::StreamPlayer::State::Failed);
    EXPECT_TRUE(ButtonsOn()) << "a failed station must not lock the radio";
    if (c.kind != StreamServer::Kind::Stall) EXPECT_EQ(song(), "loading...") << "it never played";
    EXPECT_FALSE(radio->radioPlayer->workerRunning());
  }
}

TEST_F(Radio, ABadMetadataBlockIsSkippedAndTheTitleShownPlain) {
  server.Add("/meta", Loop(StreamServer::Kind::BadMetadata));
  RadioController* radio = Car(0, {"/meta"});
  ASSERT_NE(radio, nullptr);
  mc->With(0, [&] { radio->InitButtons(); });
  Click(hub->radio.playRadio);
  ASSERT_TRUE(Until([&] { return song() != "loading..."; }));
  // Only the start is compared, and the tags must arrive as literal text.
  EXPECT_EQ(song().rfind("<b>bold</b>", 0), 0u) << song();
  EXPECT_FALSE(hub->radio.nameSongRadio->richText) << "a station's title is never markup";
  // Reading the bytes as unsigned matters: as a signed char, a UTF-8 byte such as 0xC3 would be
  // negative and fail the check. Only control characters below 0x20 are ruled out.
  for (unsigned char ch : song()) EXPECT_GE(ch, 0x20);
  // Car() changes nothing but the stall timeout, so the default title limit applies to this player
  // too.
  EXPECT_LE(song().size(), services::StreamPlayer::Options{}.maxTitleBytes);
  EXPECT_TRUE(ButtonsOn());
}

TEST_F(Radio, StoppingBeforeTheFillFreesTheButtons) {
  server.Add("/stall", [&] {
    StreamServer::Station s = Loop(StreamServer::Kind::Stall);
    s.stallAfter = 1024;  // never enough for the prebuffer
    return s;
  }());
  RadioController* radio = Car(0, {"/stall"});
  ASSERT_NE(radio, nullptr);
  services::StreamPlayer::Options slow;
  slow.stallTimeout = 30;  // it would wait far longer than the test
  // Replaces the quick player from Car(), whose 0.3 second timeout could free the buttons before
  // StopRadio does.
  radio->SetPlayer(std::make_unique<services::StreamPlayer>(slow));
  mc->With(0, [&] { radio->InitButtons(); });
  Click(hub->radio.playRadio);
  // The buttons must be seen locked first, otherwise finding them free after the stop would prove
  // nothing.
  ASSERT_TRUE(Until([&] { return !ButtonsOn(); }));
  mc->With(0, [&] { radio->StopRadio(); });
  EXPECT_TRUE(ButtonsOn());
}

TEST_F(Radio, APooledCarStopsItsStreamThread) {
  server.Add("/live", Loop());
  RadioController* radio = Car(0, {"/live"});
  ASSERT_NE(radio, nullptr);
  mc->With(0, [&] { radio->InitButtons(); });
  Click(hub->radio.playRadio);
  // Waits for both the worker and the server's listener, so that their disappearance below is a
  // real change.
  ASSERT_TRUE(Until([&] { return radio->radioPlayer->workerRunning() && server.listeners() == 1; }));
  mc->With(0, [&] { radio->carController->gameObject().SetActive(false); });
  // Checked with no step in between: the worker must have ended by the time SetActive(false)
  // returns.
  EXPECT_FALSE(radio->radioPlayer->workerRunning());
  EXPECT_FALSE(radio->statusChecksRunning());
  EXPECT_TRUE(ButtonsOn());
  // The server learns of the closed connection in its own time, so this has to wait where the
  // checks above do not.
  ASSERT_TRUE(Until([&] { return server.listeners() == 0; })) << "the station still has a listener";
}

}  // namespace
}  // namespace cartest
