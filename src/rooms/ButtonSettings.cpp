/*
 * Restores the settings widgets from SafePrefs and writes each change back under the same key.
 * Start pushes the stored values into the widgets, and the handlers registered in Fields take over
 * from there: volumes and mute go through SetMixer, vertical sync goes to the app, and several
 * others only store their value. The label, room and ammunition actions store no setting.
 */
#include "rooms/ButtonSettings.h"

#include <algorithm>
#include <cmath>

#include "data/CloudDataManager.h"
#include "data/SafePrefs.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"

namespace rooms {

void ButtonSettings::Fields(engine::FieldTable<ButtonSettings>& t) {
  using B = ButtonSettings;
  // Handlers are bound by these strings, so a renamed method must keep its string or existing
  // bindings no longer find it.
  t.field("sliderCamera", &B::sliderCamera)
      .field("sliderSound", &B::sliderSound)
      .field("sliderMusic", &B::sliderMusic)
      .field("sliderTransparencyCanvas", &B::sliderTransparencyCanvas)
      .field("toggleMuteSound", &B::toggleMuteSound)
      .field("toggleVsync", &B::toggleVsync)
      .field("toggleLead", &B::toggleLead)
      .field("toggleShadow", &B::toggleShadow)
      .field("toggleBlur", &B::toggleBlur)
      .field("carControllerDropDown", &B::carControllerDropDown)
      .field("audioMixerGroup", &B::audioMixerGroup)
      .field("sizeLabels", &B::sizeLabels)
      .method("SliderCamera", &B::SliderCamera)
      .method("SliderChangeMusicVolume", &B::SliderChangeMusicVolume)
      .method("SliderChangeSoundVolume", &B::SliderChangeSoundVolume)
      .method("ToggleVolumeEnable", &B::ToggleVolumeEnable)
      .method("SliderTransparency", &B::SliderTransparency)
      .method("CarControllerSettings", &B::CarControllerSettings)
      .method("ToggleVSync", &B::ToggleVSync)
      .method("ToggleLead", &B::ToggleLead)
      .method("ToggleShadow", &B::ToggleShadow)
      .method("ToggleBlur", &B::ToggleBlur)
      .method("SliderSizeLabels", &B::SliderSizeLabels)
      .method("CheckLabels", &B::CheckLabels)
      .method("ExitRoom", &B::ExitRoom)
      .method("SaveAmmo", &B::SaveAmmo);
}

void ButtonSettings::Start() {
  using data::SafePrefs;
  // Each widget set to a new value runs its bound handlers, which apply and store the setting again.
  if (sliderCamera) sliderCamera->SetValue(SafePrefs::GetFloat("sliderCamera", 1));
  if (sliderSound) sliderSound->SetValue(SafePrefs::GetFloat("sliderSound", 1));
  if (sliderMusic) sliderMusic->SetValue(SafePrefs::GetFloat("sliderMusic", 1));
  if (toggleMuteSound) toggleMuteSound->SetIsOn(SafePrefs::GetInt("toggleMuteSound", 0) == 1);
  if (toggleShadow) toggleShadow->SetIsOn(false);
  if (toggleBlur) toggleBlur->SetIsOn(false);
  // The floor applies only on restore: a stored 0.05 comes back as 0.2 and 0.7 stays 0.7, while
  // SliderTransparency stores whatever it is given.
  if (sliderTransparencyCanvas)
    sliderTransparencyCanvas->SetValue(std::max(SafePrefs::GetFloat("sliderTransparencyCanvas", 1), kMinTransparency));
  if (carControllerDropDown) carControllerDropDown->SetValue(SafePrefs::GetInt("CarController", 0));
  int vsync = SafePrefs::GetInt("Vsync", 1);
  // Set directly as well as through the toggle, because the toggle may be absent or may already
  // show the stored state, and then ToggleVSync need not run.
  client().app().vSyncCount = vsync;
  if (toggleVsync) toggleVsync->SetIsOn(vsync == 1);
  if (toggleLead) toggleLead->SetIsOn(SafePrefs::GetInt("Lead", 0) == 1);
}

// The cut-off keeps zero and negative volumes away from log10, which has no finite result for
// them; NaN fails the comparison too and gives mute. A volume of 1 gives 0 dB, 0.5 about -6 and
// 0.1 gives -20. Just above 0.01 the result is near -40, so the last step drops straight to -80.
float ButtonSettings::VolumeToDb(float volume) {
  return volume > 0.01f ? 20.0f * std::log10(volume) : kMutedDb;
}

void ButtonSettings::SetMixer(const char* parameter, float dB) {
  // With no mixer the volume handlers still go on to store their setting.
  if (!audioMixerGroup) return;
  if (!audioMixerGroup->SetFloat(parameter, dB))
    engine::LogError("ButtonSettings: the mixer has no exposed parameter \"{0}\"", parameter);
}

void ButtonSettings::SliderCamera(float value) { data::SafePrefs::SetFloat("sliderCamera", value); }

void ButtonSettings::SliderChangeMusicVolume(float volume) {
  SetMixer("MusicVolume", VolumeToDb(volume));
  data::SafePrefs::SetFloat("sliderMusic", volume);
}

void ButtonSettings::SliderChangeSoundVolume(float volume) {
  SetMixer("SoundVolume", VolumeToDb(volume));
  data::SafePrefs::SetFloat("sliderSound", volume);
}

// True means muted: it sends the master to -80 dB. Only the master parameter moves, so the music
// and sound levels keep what their sliders set and are heard again once it returns to 0 dB.
void ButtonSettings::ToggleVolumeEnable(bool enable) {
  SetMixer("MasterVolume", enable ? kMutedDb : 0.0f);
  data::SafePrefs::SetInt("toggleMuteSound", enable ? 1 : 0);
}

void ButtonSettings::SliderTransparency(float value) { data::SafePrefs::SetFloat("sliderTransparencyCanvas", value); }

void ButtonSettings::CarControllerSettings(int value) { data::SafePrefs::SetInt("CarController", value); }

void ButtonSettings::ToggleVSync(bool isOn) {
  data::SafePrefs::SetInt("Vsync", isOn ? 1 : 0);
  // A reference, so the assignment below changes the app's own count.
  int& count = client().app().vSyncCount;
  count = isOn ? 1 : 0;
  engine::LogMessage(count > 0 ? "VSync включен" : "VSync выключен");
}

void ButtonSettings::ToggleLead(bool isOn) { data::SafePrefs::SetInt("Lead", isOn ? 1 : 0); }

void ButtonSettings::ToggleShadow(bool isOn) { data::SafePrefs::SetInt("toggleShadow", isOn ? 1 : 0); }

void ButtonSettings::ToggleBlur(bool isOn) { data::SafePrefs::SetInt("toggleBlur", isOn ? 1 : 0); }

void ButtonSettings::CheckLabels() {
  // Rebuilt from nothing on each call, so labels that appeared since the last one are included and
  // none is listed twice.
  labels.clear();
  for (auto* go : scene().FindGameObjectsWithTag("Label")) labels.push_back(go);
}

void ButtonSettings::SliderSizeLabels(float value) {
  // An infinite or NaN scale would end up in every label's transform, so it is refused before
  // sizeLabels changes.
  if (!std::isfinite(value)) return;
  CheckLabels();
  sizeLabels = value;
  for (auto& label : labels) {
    if (!label) continue;
    label->transform().SetLocalScale({value, value, 0.0f});
    engine::LogMessage("Изменил размер иконок");
  }
}

void ButtonSettings::ExitRoom() { net::Client::For(client()).disconnect(); }

void ButtonSettings::SaveAmmo() {
  // Without a cloud manager instance this does nothing and logs nothing.
  if (auto* cloud = data::CloudDataManager::instance()) cloud->SaveAmmo();
}

}  // namespace rooms
