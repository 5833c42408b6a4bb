/*
 * Shows a toast by copying the template under the parent, filling in its text, playing its sound
 * and starting a routine that fades and destroys the copy. Each toast has a routine of its own, so
 * several can overlap. Instance() finds the service that claimed the client in Awake.
 */
#include "data/NotificationManager.h"

#include <algorithm>

#include "platform/engine/Audio.h"
#include "platform/engine/Client.h"
#include "platform/engine/ClientInstance.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"

namespace data {

NotificationManager* NotificationManager::Instance() { return engine::ClientInstance<NotificationManager>(); }

void NotificationManager::Awake() { engine::ClaimClientInstance(*this); }

void NotificationManager::ShowNotification(const std::string& message, float duration, int soundEffectNumber) {
  if (notificationPrefab.empty()) {
    engine::LogError("NotificationManager: no toast template is set");
    return;
  }
  engine::GameObject* copy = scene().Instantiate(notificationPrefab.name, notificationsParent.get());
  if (!copy) return;  // the scene has logged why
  if (auto* text = copy->GetComponentInChildren<engine::Text>()) text->SetText(message);
  // A bad index costs only the sound: the error is logged, and the toast still shows and fades.
  if (soundEffectNumber < 0 || size_t(soundEffectNumber) >= soundEffect.size()) {
    engine::LogError("NotificationManager: no sound effect {0} (there are {1})", soundEffectNumber, soundEffect.size());
  } else if (auto* source = copy->GetComponent<engine::AudioSource>()) {
    source->PlayOneShot(soundEffect[size_t(soundEffectNumber)]);
  }
  // The routine holds a Ref, so it can notice that the copy was destroyed during one of its waits.
  StartRoutine(RemoveNotification(engine::Ref<engine::GameObject>(copy), duration));
}

engine::Routine NotificationManager::RemoveNotification(engine::Ref<engine::GameObject> notification, float delay) {
  co_await engine::Wait(delay - 1.0f);  // 1 s or less: the fade begins next frame
  if (!notification) co_return;
  engine::Ref<engine::CanvasGroup> group(notification->GetComponent<engine::CanvasGroup>());
  const float startAlpha = group ? group->alpha : 1.0f;
  const float fadeTime = 1.0f;
  float t = 0.0f;
  while (t < 1.0f) {
    // Scaled from the copy's own alpha: starting at 0.8, half way through gives 0.8 x (1 - 0.5) =
    // 0.4.
    if (group) group->alpha = startAlpha * (1.0f - std::clamp(t, 0.0f, 1.0f));
    co_await engine::NextFrame();
    // Checked after every suspension, because the toast may have gone in the meantime.
    if (!notification) co_return;
    t += scene().deltaTime() / fadeTime;
  }
  // The loop ends once t reaches 1 without applying that step, so the final alpha is set here.
  if (group) group->alpha = 0.0f;
  scene().Destroy(notification.get());
}

void NotificationManager::Fields(engine::FieldTable<NotificationManager>& t) {
  t.field("notificationPrefab", &NotificationManager::notificationPrefab)
      .field("notificationsParent", &NotificationManager::notificationsParent)
      .field("soundEffect", &NotificationManager::soundEffect);
}

}  // namespace data
