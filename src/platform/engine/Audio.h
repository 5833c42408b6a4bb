#pragma once
// Sound as state: what plays, how loud, for how long on the scene clock.
#include <map>
#include <string>
#include <vector>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"

namespace engine {

// A mixer with exposed parameters in decibels (volumes of the music and sound groups).
class AudioMixer : public DataAsset {
 public:
  struct Param {
    std::string name;
    float value = 0;  // dB
    static void Fields(FieldTable<Param>& t) { t.field("name", &Param::name).field("value", &Param::value); }
  };
  std::vector<Param> exposed;
  // False for a parameter that is not exposed.
  bool SetFloat(std::string_view name, float dB);
  bool GetFloat(std::string_view name, float& dB) const;
  static void Fields(FieldTable<AudioMixer>& t) { t.field("exposed", &AudioMixer::exposed); }
};

class AudioSource : public Component {
 public:
  AudioClipPtr clip;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool loop = false;
  bool playOnAwake = false;
  bool mute = false;
  std::string outputMixerGroup;  // "Music", "Sound", ...

  void Play();
  void Stop();
  void Pause();
  void UnPause();
  void PlayOneShot(AudioClipPtr c, float volumeScale = 1.0f);
  bool isPlaying() const { return playing_; }
  float time() const { return time_; }

  // Every start of a sound on this source, for tests: clip name and volume.
  struct Played {
    std::string clip;
    float volume;
    bool oneShot;
  };
  const std::vector<Played>& played() const { return played_; }
  int oneShotsPlaying() const { return int(oneShots_.size()); }

  void Awake() override;
  void Update() override;
  static void Fields(FieldTable<AudioSource>& t);

 private:
  bool playing_ = false, paused_ = false;
  float time_ = 0;
  std::vector<float> oneShots_;  // remaining seconds
  std::vector<Played> played_;
};

class AudioLowPassFilter : public Component {
 public:
  float cutoffFrequency = 5000.0f;
  static void Fields(FieldTable<AudioLowPassFilter>& t) { t.field("cutoffFrequency", &AudioLowPassFilter::cutoffFrequency); }
};

void RegisterAudioTypes();

}  // namespace engine
