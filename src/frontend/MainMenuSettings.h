#pragma once
#include "platform/engine/Audio.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace frontend {

// The menu's sound panel (music, effects, mute) and the version line. The
// positions are kept in SafePrefs under the keys the match's settings panel uses.
class MainMenuSettings : public engine::Component {
 public:
  engine::AudioMixer* audioMixerGroup = nullptr;
  engine::Ref<engine::Slider> sliderSound, sliderMusic;
  engine::Ref<engine::Toggle> toggleMuteSound;
  engine::Ref<engine::Text> versionText;

  void Start() override;
  void SliderChangeMusicVolume(float volume);
  void SliderChangeSoundVolume(float volume);
  void ToggleVolumeEnable(bool enable);

  // 20 log10(v) dB above 0.01, else -80 dB.
  static float MixerLevel(float v);

  static void Fields(engine::FieldTable<MainMenuSettings>& t);

 private:
  void SetMixer(const char* param, float dB);
};

}  // namespace frontend
