/*
 * Serves menu buttons that load a scene or open an invite link, with the link picked by a press
 * counter and an environment setting taking precedence over the authored value.
 */
#include "frontend/OpenScene.h"

#include <cstdlib>

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"

namespace frontend {

namespace {
// A variable set to an empty string counts as unset, so the authored link stays in force.
std::string Configured(const char* setting, const std::string& authored) {
  const char* v = std::getenv(setting);
  return v && *v ? std::string(v) : authored;
}
}  // namespace

void OpenScene::Fields(engine::FieldTable<OpenScene>& t) {
  t.field("clickCount", &OpenScene::clickCount)
      .field("appInviteLink", &OpenScene::appInviteLink)
      .field("webInviteLink", &OpenScene::webInviteLink)
      .method("OpenSceneName", &OpenScene::OpenSceneName)
      .method("OpenTelegramChannel", &OpenScene::OpenTelegramChannel);
}

void OpenScene::OpenSceneName(const std::string& sceneName) {
  if (!scene().LoadScene(sceneName)) engine::LogError("OpenScene: there is no scene '{0}'", sceneName);
}

void OpenScene::OpenTelegramChannel() {
  // Counted before the choice: the first press makes 1 and takes the app link, the second makes 2
  // and takes the web link. A press that finds no link still counts.
  ++clickCount;
  std::string link = clickCount % 2 == 1 ? Configured("CITYGAME_COMMUNITY_APP_LINK", appInviteLink)
                                         : Configured("CITYGAME_COMMUNITY_WEB_LINK", webInviteLink);
  if (link.empty()) {
    engine::LogError("OpenScene: no invite link of the community group is configured");
    return;
  }
  client().app().OpenURL(link);
}

}  // namespace frontend
