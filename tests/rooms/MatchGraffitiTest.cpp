// The graffiti on a player's result card: the picture the account stored,
// fetched by every phone from the embedded backend over its loopback endpoint.
#include <chrono>
#include <filesystem>
#include <random>

#include "data/CloudDataManager.h"
#include "gameplay/PlayerMatchFixture.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Texture2D.h"
#include "platform/services/DecalProjector.h"
#include "rooms/PlayerStatsHandler.h"

namespace playertest {
namespace {

// Opens one embedded backend for three phones and attaches a session to each, then compares what
// each phone holds for each of the three characters. Play stores the picture and signs the
// accounts in before any phone enters the match, because the tests read what was loaded
// afterwards. Downloads finish on other threads, so the tests pump frames through Until rather
// than counting them. One test reads the handler behind the result card, the other the character's
// own texture and the decals it sprays.
class MatchGraffiti : public PlayerMatch {
 protected:
  void SetUp() override {
    auto cfg = backend::Config::ForTests();
    server = backend::EmbeddedServer::Open(cfg);
    ASSERT_TRUE(server->ok()) << server->failure();
    testsupport::MultiClientOptions o;
    o.content = MatchContent(0);
    mc = std::make_unique<testsupport::MultiClient>(3, o);
    // Sessions are added in client order, so sessions[i] belongs to phone i; SignIn relies on
    // that.
    for (int i = 0; i < mc->size(); ++i) sessions.push_back(backend::Session::Attach(mc->client(i), server));
  }
  void TearDown() override {
    // The clients go before the sessions attached to them, and the server goes last.
    mc.reset();
    sessions.clear();
    server.reset();
  }
  // Frames until done, waiting on work out on other threads (the loopback download).
  bool Until(const std::function<bool()>& done) {
    // The limit is 20 seconds of real time, not a number of frames, because a download takes as
    // long as it takes however fast the frames run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mc->Step();
      // A phone waits only while it has work out and nothing has arrived yet, which keeps the loop
      // from spinning without delaying results that are already there.
      for (int i = 0; i < mc->size(); ++i)
        if (mc->client(i).inbox().inFlight() > 0 && mc->client(i).inbox().size() == 0)
          mc->client(i).inbox().WaitForWork(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Phone i signs in to a new account; with a picture, it stores it as its graffiti.
  void SignIn(int i, const engine::Texture2D* picture) {
    // A failed ASSERT in here leaves only the lambda, so Play would go on; the
    // ASSERT_NO_FATAL_FAILURE around Play is what ends the test.
    mc->With(i, [&] {
      auto made = sessions[size_t(i)]->auth().createUser("p" + std::to_string(i) + "@example.com", "secret-pass");
      ASSERT_TRUE(Until([&] { return made.done(); }));
      ASSERT_FALSE(made.failed());
      if (picture) {
        // The file name contains the new account's uid, so the upload cannot begin before
        // createUser is done.
        auto put = sessions[size_t(i)]->storage().putBytes("graffities_" + made.result().uid + ".png",
                                                            picture->EncodeToPNG());
        ASSERT_TRUE(Until([&] { return put.done(); }));
        ASSERT_FALSE(put.failed()) << put.error().message;
      }
      engine::GameObject* go = mc->scene(i).CreateGameObject("CloudDataManager");
      auto& cloud = go->AddComponent<data::CloudDataManager>();
      // The manager is created before the phone enters the match and has to outlive a change of
      // scene.
      mc->scene(i).DontDestroyOnLoad(go);
      cloud.user = made.result();
      cloud.DBreference = sessions[size_t(i)]->database().root();
    });
  }
  // Phone 0 stores a 24 x 16 picture, phone 1 signs in with none, phone 2 is a guest; all enter the match.
  void Play() {
    // Unequal sides would show up a swapped width and height, and the single green pixel shows up
    // a flipped or shifted picture: its green is 255, against 30 everywhere else.
    engine::Texture2D picture(24, 16, {200, 30, 30, 255});
    picture.SetPixel32(3, 4, {0, 255, 0, 255});
    ASSERT_TRUE(mc->StartRoom("match"));
    SignIn(0, &picture);
    SignIn(1, nullptr);  // signed in, nothing stored
    for (int i = 0; i < 3; ++i) Enter(i);
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
  }
  rooms::PlayerStatsHandler* Stats(int i, int owner) { return Copy(i, owner)->GetComponent<rooms::PlayerStatsHandler>(); }

  std::shared_ptr<backend::EmbeddedServer> server;
  std::vector<std::shared_ptr<backend::Session>> sessions;
};

TEST_F(MatchGraffiti, EveryPhoneShowsTheStoredPictureAndNoneForAGuestOrAMissingFile) {
  ASSERT_NO_FATAL_FAILURE(Play());
  // Covers all nine pairs of phone and owner. A character without a picture counts as finished
  // too, so its empty result is checked only after loading has ended.
  ASSERT_TRUE(Until([&] {
    for (int i = 0; i < 3; ++i)
      for (int owner = 0; owner < 3; ++owner)
        if (Stats(i, owner)->loadingGraffiti()) return false;
    return true;
  }));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    rooms::PlayerStatsHandler* s = Stats(i, 0);
    ASSERT_TRUE(s->graffiti && s->graffiti->texture);
    const engine::Texture2D& t = *s->graffiti->texture;
    EXPECT_EQ(t.width(), 24);
    EXPECT_EQ(t.height(), 16);
    EXPECT_EQ(t.GetPixel32(3, 4).g, 255);
    EXPECT_EQ(t.filterMode, engine::FilterMode::Point);
    EXPECT_EQ(t.wrapMode, engine::TextureWrapMode::Repeat);
    EXPECT_FLOAT_EQ(s->graffiti->pixelsPerUnit, 100);
    EXPECT_EQ(s->graffiti->pivot, engine::Vec2(0.5f, 0.5f));
    EXPECT_FALSE(Stats(i, 1)->graffiti) << "a missing file leaves none";
    EXPECT_FALSE(Stats(i, 2)->graffiti) << "a guest sends no account";
  }
}

TEST_F(MatchGraffiti, TheStoredPictureIsWhatTheCharacterSpraysOnEveryPhone) {
  ASSERT_NO_FATAL_FAILURE(Play());
  // Not loading does not prove that a picture arrived, so this wait also demands the texture of
  // character 0 on each phone.
  ASSERT_TRUE(Until([&] {
    for (int i = 0; i < 3; ++i)
      for (int owner = 0; owner < 3; ++owner)
        if (Copy(i, owner)->loadingGraffiti() || !Copy(i, 0)->graffitiTexture) return false;
    return true;
  }));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const engine::Texture2D& t = *Copy(i, 0)->graffitiTexture;
    EXPECT_EQ(t.width(), 24);
    EXPECT_EQ(t.GetPixel32(3, 4).g, 255);
    EXPECT_EQ(t.filterMode, engine::FilterMode::Point);
    EXPECT_FALSE(Copy(i, 1)->graffitiTexture) << "a missing file leaves no picture";
    EXPECT_FALSE(Copy(i, 2)->graffitiTexture) << "a guest has none";
  }
  auto decals = [&](int i) { return mc->scene(i).FindObjectsOfType<services::DecalProjector>().size(); };
  // Each owner presses on its own phone. Three presses with one stored picture must give one decal
  // per phone.
  for (int owner = 0; owner < 3; ++owner)
    mc->With(owner, [&] { Copy(owner, owner)->InstantiateGraffitiWithCooldown(nullptr); });
  ASSERT_TRUE(mc->RunUntil([&] { return decals(1) == 1 && decals(2) == 1; }, 60));
  // Ten more frames give a surplus decal time to appear before the exact count.
  mc->Step(10);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(decals(i), 1u) << "only the stored picture is drawn, on phone " << i;
  EXPECT_TRUE(Copy(1, 1)->isCooldown) << "a press without a picture still runs the cooldown";
}

}  // namespace
}  // namespace playertest
