/*
 * Steps particle systems through a client in fixed slices to check how emission, lifetime and
 * stopping fit together. A system whose cycle runs out still plays until its last particle dies,
 * and then its stop action runs. emittedCount is a running total that Clear, Stop and Play leave
 * alone.
 */
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/ParticleSystem.h"

using namespace engine;

namespace {

class ParticleSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"fx", 1, "", "", std::make_shared<Content>()});
  }
  ParticleSystem& Make(bool playOnAwake) {
    CurrentClientScope s(*client);
    GameObject* go = client->scene().CreateGameObject("bloodPref");
    go->SetActive(false);
    auto& ps = go->AddComponent<ParticleSystem>();
    ps.playOnAwake = playOnAwake;
    ps.loop = false;
    ps.duration = 1;
    ps.rateOverTime = 10;
    ps.startLifetime = 0.5f;
    go->SetActive(true);  // Awake sees the fields, as after a template build
    return ps;
  }
  void Run(float seconds) {
    // Adding 0.5 rounds to the nearest step count: 0.5 seconds gives int(4.5) = 4 steps of 0.125.
    for (int i = 0; i < int(seconds / 0.125f + 0.5f); ++i) client->Step(0.125f);
  }
  std::unique_ptr<Client> client;
};

TEST_F(ParticleSystemTest, ACycleEmitsForItsDurationThenEndsAndDestroys) {
  ParticleSystem& ps = Make(true);
  ps.stopAction = ParticleSystem::StopAction::Destroy;
  // The Ref turns false once the object is destroyed, so the end can be checked without touching
  // ps, which goes with its object.
  Ref<GameObject> go(&ps.gameObject());
  EXPECT_TRUE(ps.isPlaying());
  Run(1);
  EXPECT_EQ(ps.emittedCount(), 10);
  EXPECT_FALSE(ps.isEmitting());
  EXPECT_TRUE(ps.isPlaying());  // its last particles still live
  EXPECT_GT(ps.particleCount(), 0);
  Run(0.5f);
  EXPECT_FALSE(go);  // destroyed once the last particle is gone
}

TEST_F(ParticleSystemTest, EmitStopAndRestart) {
  ParticleSystem& ps = Make(false);
  EXPECT_FALSE(ps.isPlaying());
  ps.Emit(5);
  ps.Emit(-3);
  EXPECT_EQ(ps.emittedCount(), 5);
  EXPECT_EQ(ps.particleCount(), 5);
  ps.maxParticles = 6;
  ps.Emit(5);
  EXPECT_EQ(ps.particleCount(), 6);
  // All five count as emitted, though the cap of 6 leaves just one more alive.
  EXPECT_EQ(ps.emittedCount(), 10);
  ps.Clear();
  ps.startColor = Color::Red();
  ps.Play();
  Run(0.5f);
  // Half a second at 10 per second adds 5 to the 10 from before.
  EXPECT_EQ(ps.emittedCount(), 15);
  ps.Stop();
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_FALSE(ps.isStopped());  // particles still alive
  Run(0.5f);
  EXPECT_TRUE(ps.isStopped());
  EXPECT_EQ(ps.emittedCount(), 15);
  ps.Play();
  EXPECT_EQ(ps.playCount(), 2);
  EXPECT_FLOAT_EQ(ps.time(), 0);
}

}  // namespace
