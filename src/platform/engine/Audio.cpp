/*
 * Tracks which sounds are playing on the scene clock and logs each start. A source's main clip and
 * its one-shots run side by side: Play and PlayOneShot start them, and Update moves both forward
 * by the same pitch-scaled step. Mixer parameters are looked up by name in a plain list.
 */
#include "platform/engine/Audio.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Content.h"
#include "platform/engine/Scene.h"

namespace engine {

bool AudioMixer::SetFloat(std::string_view name, float dB) {
  for (auto& p : exposed)
    if (p.name == name) {
      // An infinite or NaN value is dropped, yet the result is still true because the name is
      // exposed.
      if (std::isfinite(dB)) p.value = dB;
      return true;
    }
  return false;
}

bool AudioMixer::GetFloat(std::string_view name, float& dB) const {
  for (auto& p : exposed)
    if (p.name == name) {
      dB = p.value;
      return true;
    }
  return false;
}

void AudioSource::Awake() {
  if (playOnAwake && clip) Play();
}

void AudioSource::Play() {
  // Without a clip this still rewinds and ends up stopped, logging nothing.
  playing_ = clip != nullptr;
  paused_ = false;
  time_ = 0;
  if (clip) played_.push_back({clip->name, volume, false});
  // Bounded like one-shots: a source restarted every frame must not grow without end.
  if (played_.size() > 256) played_.erase(played_.begin(), played_.begin() + 128);
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0;
  // Stop also ends the one-shots, whereas Pause leaves them counting down.
  oneShots_.clear();
}

void AudioSource::Pause() {
  if (playing_) paused_ = true;
}
void AudioSource::UnPause() { paused_ = false; }

void AudioSource::PlayOneShot(AudioClipPtr c, float volumeScale) {
  if (!c) return;
  oneShots_.push_back(c->length);
  played_.push_back({c->name, volume * volumeScale, true});
  if (played_.size() > 256) played_.erase(played_.begin(), played_.begin() + 128);
}

void AudioSource::Update() {
  // A negative pitch runs forward at its magnitude; zero freezes both clocks.
  float dt = scene().deltaTime() * std::fabs(pitch);
  for (auto& r : oneShots_) r -= dt;
  std::erase_if(oneShots_, [](float r) { return r <= 0; });
  if (!playing_ || paused_ || !clip) return;
  time_ += dt;
  if (time_ >= clip->length) {
    // Keeps the overshoot: 2.2 s into a 2 s loop becomes 0.2. A zero-length clip ends instead,
    // since fmod by zero gives NaN.
    if (loop && clip->length > 0)
      time_ = std::fmod(time_, clip->length);
    else {
      playing_ = false;
      time_ = 0;
    }
  }
}

void AudioSource::Fields(FieldTable<AudioSource>& t) {
  t.field("clip", &AudioSource::clip)
      .field("volume", &AudioSource::volume)
      .field("pitch", &AudioSource::pitch)
      .field("loop", &AudioSource::loop)
      .field("playOnAwake", &AudioSource::playOnAwake)
      .field("mute", &AudioSource::mute)
      .field("outputMixerGroup", &AudioSource::outputMixerGroup);
}

void RegisterAudioTypes() {
  ComponentRegistry::Global().Register<AudioSource>("AudioSource");
  ComponentRegistry::Global().Register<AudioLowPassFilter>("AudioLowPassFilter");
  DataAssetRegistry::Global().Register<AudioMixer>("AudioMixer");
}

}  // namespace engine
