#pragma once
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace frontend {

// Menu buttons that load a scene by name or open the community group.
class OpenScene : public engine::Component {
 public:
  int clickCount = 0;
  // The group's invite links; the settings CITYGAME_COMMUNITY_APP_LINK and
  // CITYGAME_COMMUNITY_WEB_LINK replace them when set.
  std::string appInviteLink, webInviteLink;

  void OpenSceneName(const std::string& sceneName);
  // Odd presses open the messenger app's link, even ones the web link.
  void OpenTelegramChannel();

  static void Fields(engine::FieldTable<OpenScene>& t);
};

}  // namespace frontend
