/*
 * Tests sound playback by the scene's clock, the bounded record of what was played, and a mixer's
 * named parameters. The fixture gives one source and a one-second clip, and Run moves time on in
 * steps that floats hold exactly. The tests can therefore check the very frame in which a sound
 * ends.
 */
#include <gtest/gtest.h>

#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"

using namespace engine;

namespace {

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"audio", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope s(*client);
    src = &client->scene().CreateGameObject("speaker")->AddComponent<AudioSource>();
    auto c = std::make_shared<AudioClip>();
    c->name = "closeDoor";
    c->length = 1.0f;
    clip = c;
  }
  void Run(float seconds) {
    // Adding 0.5 rounds to the nearest number of steps: 0.875 s gives 7.
    for (int i = 0; i < int(seconds / 0.125f + 0.5f); ++i) client->Step(0.125f);
  }
  std::unique_ptr<Client> client;
  AudioSource* src = nullptr;
  AudioClipPtr clip;
};

TEST_F(AudioTest, PlaysForItsLengthOnTheSceneClock) {
  src->clip = clip;
  src->Play();
  Run(0.875f);
  EXPECT_TRUE(src->isPlaying());
  EXPECT_FLOAT_EQ(src->time(), 0.875f);
  Run(0.125f);
  EXPECT_FALSE(src->isPlaying());
  // Double pitch: half the time.
  src->pitch = 2;
  src->Play();
  // At pitch 2, half a second of scene time uses up the whole one-second clip.
  Run(0.5f);
  EXPECT_FALSE(src->isPlaying());
  // A stopped clock stops the sound too.
  src->pitch = 1;
  src->Play();
  client->scene().SetTimeScale(0);
  Run(5);
  EXPECT_TRUE(src->isPlaying());
  client->scene().SetTimeScale(1);
  src->loop = true;
  Run(3);
  EXPECT_TRUE(src->isPlaying());
  // A looping source wraps its time, so it stays below the clip's length.
  EXPECT_LT(src->time(), 1.0f);
}

TEST_F(AudioTest, OneShotsEndAfterTheirClipAndRecordWhatPlayed) {
  src->volume = 0.5f;
  src->PlayOneShot(clip, 0.5f);
  // A null clip is ignored: it is neither counted as playing nor recorded.
  src->PlayOneShot(nullptr);
  EXPECT_EQ(src->oneShotsPlaying(), 1);
  Run(0.875f);
  EXPECT_EQ(src->oneShotsPlaying(), 1);
  Run(0.125f);
  EXPECT_EQ(src->oneShotsPlaying(), 0);
  ASSERT_EQ(src->played().size(), 1u);
  EXPECT_EQ(src->played()[0].clip, "closeDoor");
  // The recorded volume is the source's times the call's: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(src->played()[0].volume, 0.25f);
  EXPECT_TRUE(src->played()[0].oneShot);
  // The record stays bounded however often a sound restarts.
  src->clip = clip;
  for (int i = 0; i < 1000; ++i) src->Play();
  EXPECT_LE(src->played().size(), 256u);
}

TEST_F(AudioTest, MixerKnowsOnlyItsExposedParameters) {
  AudioMixer m;
  m.exposed.push_back({"MasterVolume", 0});
  float db = 1;
  EXPECT_TRUE(m.SetFloat("MasterVolume", -80));
  EXPECT_TRUE(m.GetFloat("MasterVolume", db));
  EXPECT_EQ(db, -80);
  EXPECT_FALSE(m.SetFloat("MusicVolume", -20));
  EXPECT_FALSE(m.GetFloat("MusicVolume", db));
  // The refused read left the caller's variable as it was.
  EXPECT_EQ(db, -80);
}

}  // namespace
