#pragma once
#include <string>
#include <vector>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Transform.h"

namespace data {

// Toasts over whatever screen is open: a copy of the toast template with the
// message, a sound, and a fade over its last second on the scene clock, then
// the copy goes. One service per client survives scene loads; a second one
// (a reloaded scene that carries it) removes itself when it wakes.
class NotificationManager : public engine::Component {
 public:
  engine::TemplateRef notificationPrefab;            // root: CanvasGroup, AudioSource; a child with Text
  engine::Ref<engine::Transform> notificationsParent;
  std::vector<engine::AudioClipPtr> soundEffect;     // 0: ordinary toast, 1: experience and empty case

  // The current client's surviving service, or null when there is none.
  static NotificationManager* Instance();

  void ShowNotification(const std::string& message, float duration, int soundEffectNumber);
  // Keeps the toast as it is until duration - 1 s, fades it over 1 s, destroys it.
  engine::Routine RemoveNotification(engine::Ref<engine::GameObject> notification, float delay);

  void Awake() override;

  static void Fields(engine::FieldTable<NotificationManager>& t);
};

}  // namespace data
