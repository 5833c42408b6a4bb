/*
 * Carries the sound panel's positions between the saved preferences, the widgets and the audio
 * mixer. Start loads the saved positions into the widgets; the change methods then set one mixer
 * level each and save the raw widget position, not the decibels, so a later Start can restore it.
 */
#include "frontend/MainMenuSettings.h"

#include <cmath>

#include "data/SafePrefs.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace frontend {

void MainMenuSettings::Fields(engine::FieldTable<MainMenuSettings>& t) {
  t.field("audioMixerGroup", &MainMenuSettings::audioMixerGroup)
      .field("sliderSound", &MainMenuSettings::sliderSound)
      .field("sliderMusic", &MainMenuSettings::sliderMusic)
      .field("toggleMuteSound", &MainMenuSettings::toggleMuteSound)
      .field("versionText", &MainMenuSettings::versionText)
      .method("SliderChangeMusicVolume", &MainMenuSettings::SliderChangeMusicVolume)
      .method("SliderChangeSoundVolume", &MainMenuSettings::SliderChangeSoundVolume)
      .method("ToggleVolumeEnable", &MainMenuSettings::ToggleVolumeEnable);
}

// Half volume gives 20 * log10(0.5), about -6 dB, and full volume 0 dB. The cutoff keeps log10
// away from zero, where it runs to minus infinity; 0.01 itself already yields -80.
float MainMenuSettings::MixerLevel(float v) { return v > 0.01f ? 20.0f * std::log10(v) : -80.0f; }

void MainMenuSettings::Start() {
  if (versionText) versionText->SetText("Version: " + client().app().version);
  // The widgets' own change handlers apply the levels.
  if (sliderSound) sliderSound->SetValue(data::SafePrefs::GetFloat("sliderSound", 1));
  if (sliderMusic) sliderMusic->SetValue(data::SafePrefs::GetFloat("sliderMusic", 1));
  if (toggleMuteSound) toggleMuteSound->SetIsOn(data::SafePrefs::GetInt("toggleMuteSound", 0) == 1);
}

// Without a mixer this does nothing, yet the callers still save the position.
void MainMenuSettings::SetMixer(const char* param, float dB) {
  if (!audioMixerGroup) return;
  if (!audioMixerGroup->SetFloat(param, dB)) engine::LogError("MainMenuSettings: the mixer has no exposed '{0}'", param);
}

void MainMenuSettings::SliderChangeMusicVolume(float volume) {
  SetMixer("MusicVolume", MixerLevel(volume));
  data::SafePrefs::SetFloat("sliderMusic", volume);
}

void MainMenuSettings::SliderChangeSoundVolume(float volume) {
  SetMixer("SoundVolume", MixerLevel(volume));
  data::SafePrefs::SetFloat("sliderSound", volume);
}

// Mute acts on the master level alone, so the music and sound levels survive it.
void MainMenuSettings::ToggleVolumeEnable(bool enable) {
  SetMixer("MasterVolume", enable ? -80.0f : 0.0f);
  data::SafePrefs::SetInt("toggleMuteSound", enable ? 1 : 0);
}

}  // namespace frontend
