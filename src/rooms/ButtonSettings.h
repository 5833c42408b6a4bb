#pragma once
// The match screen's settings panel: restores its widgets from the
// tamper-evident settings at start and stores every change; the widgets'
// handlers bound in the scene apply them (mixer volumes and mute here).
// Also sizes the name labels over the characters, leaves the room and saves
// the ammunition to the cloud.
#include <string>
#include <vector>

#include "platform/engine/Audio.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Ui.h"

namespace rooms {

class ButtonSettings : public engine::Component {
 public:
  engine::Ref<engine::Slider> sliderCamera, sliderSound, sliderMusic, sliderTransparencyCanvas;
  engine::Ref<engine::Toggle> toggleMuteSound, toggleVsync, toggleLead, toggleShadow, toggleBlur;
  engine::Ref<engine::Dropdown> carControllerDropDown;
  engine::AudioMixer* audioMixerGroup = nullptr;  // exposes "MasterVolume", "MusicVolume", "SoundVolume"
  float sizeLabels = 10;
  std::vector<engine::Ref<engine::GameObject>> labels;

  static constexpr float kMinTransparency = 0.2f;
  static constexpr float kMutedDb = -80.0f;

  static void Fields(engine::FieldTable<ButtonSettings>& t);

  void Start() override;

  void SliderCamera(float value);
  void SliderChangeMusicVolume(float volume);
  void SliderChangeSoundVolume(float volume);
  void ToggleVolumeEnable(bool enable);
  void SliderTransparency(float value);
  void CarControllerSettings(int value);
  void ToggleVSync(bool isOn);
  void ToggleLead(bool isOn);
  void ToggleShadow(bool isOn);
  void ToggleBlur(bool isOn);
  void SliderSizeLabels(float value);
  void CheckLabels();
  void ExitRoom();
  void SaveAmmo();

  // Mixer decibels of a slider volume: 20 log10(volume), -80 at 0.01 and below.
  static float VolumeToDb(float volume);

 private:
  void SetMixer(const char* parameter, float dB);
};

}  // namespace rooms
