/*
 * Checks the figures an FPSCounter writes by stepping a client with chosen frame times, so the
 * results do not depend on the machine's speed. The fixture wires three Texts to the counter by
 * hand. The tests separate two things it keeps: a smoothed frame time, which follows every frame,
 * and the texts, which refresh on a half-second timer that stands still while the game is paused.
 */
#include <gtest/gtest.h>

#include "frontend/FPSCounter.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"

namespace {

using frontend::FPSCounter;

class FPSCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::CurrentClientScope s(client);
    client.app().version = "1.4.2";
    engine::GameObject* go = client.scene().CreateGameObject("Fps");
    fps = &go->AddComponent<engine::Text>();
    engine::GameObject* p = client.scene().CreateGameObject("Ping", &go->transform());
    ping = &p->AddComponent<engine::Text>();
    engine::GameObject* v = client.scene().CreateGameObject("Version", &go->transform());
    version = &v->AddComponent<engine::Text>();
    counter = &go->AddComponent<FPSCounter>();
    counter->fpsText = fps;
    counter->pingText = ping;
    counter->versionText = version;
  }
  engine::Client client{engine::ClientOptions()};
  engine::Text* fps = nullptr;
  engine::Text* ping = nullptr;
  engine::Text* version = nullptr;
  FPSCounter* counter = nullptr;
};

TEST_F(FPSCounterTest, FirstFigureIsTenTimesTheRateThenSettles) {
  client.Step(1.0f / 60.0f);
  // This fits an average that starts at 0 and moves a tenth of the way each frame: 0.1 × 1/60 s is
  // 1/600 s, shown as 600.
  EXPECT_EQ(fps->text, "600 FPS");
  EXPECT_EQ(ping->text, "Ping: 0 ms");
  EXPECT_EQ(version->text, "1.4.2");
  for (int i = 0; i < 120; ++i) client.Step(1.0f / 60.0f);
  EXPECT_EQ(fps->text, "60 FPS");
}

TEST_F(FPSCounterTest, RefreshesEveryHalfSecondWithThePingSource) {
  int pingMs = 48;
  // The lambda holds pingMs by reference, so the later assignment changes what the counter reads.
  counter->SetPingSource([&] { return pingMs; });
  client.Step(0.1f);
  EXPECT_EQ(ping->text, "Ping: 48 ms");
  pingMs = 120;
  for (int i = 0; i < 3; ++i) client.Step(0.1f);  // 0.4 s
  EXPECT_EQ(ping->text, "Ping: 48 ms");
  // Two steps rather than one, so the result does not hang on float sums of 0.1 landing exactly on
  // 0.5.
  client.Step(0.1f);
  client.Step(0.1f);  // past 0.5 s
  EXPECT_EQ(ping->text, "Ping: 120 ms");
}

TEST_F(FPSCounterTest, PausedGameStopsTheTextsButNotTheAverage) {
  client.Step(0.05f);
  const std::string shown = fps->text;
  client.scene().SetTimeScale(0);
  float before = counter->deltaTime;
  for (int i = 0; i < 200; ++i) client.Step(0.05f);
  EXPECT_EQ(fps->text, shown);
  EXPECT_GT(counter->deltaTime, before);  // the average still follows the real frames
  EXPECT_NEAR(counter->deltaTime, 0.05f, 1e-4);
  client.scene().SetTimeScale(1);
  // Eleven frames of 0.05 s make 0.55 s, enough for one refresh; 1 / 0.05 gives 20.
  for (int i = 0; i < 11; ++i) client.Step(0.05f);
  EXPECT_EQ(fps->text, "20 FPS");
}

TEST_F(FPSCounterTest, UnwiredTextsAreSkipped) {
  counter->fpsText = nullptr;
  counter->pingText = nullptr;
  counter->versionText = nullptr;
  counter->pingSource = nullptr;
  client.Step(0.1f);
  EXPECT_EQ(fps->text, "");
  counter->pingText = ping;
  // Called directly, so no timer is involved; a null source counts as 0 ms.
  counter->UpdatePing();
  EXPECT_EQ(ping->text, "Ping: 0 ms");
}

}  // namespace
