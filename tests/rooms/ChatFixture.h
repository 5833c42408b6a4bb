/*
 * Builds the chat scene by editing the player tests' scene text, registers it in a content copy
 * shared by the tests, and reads a phone's chat log back from the scene's objects. The ids put
 * into the text must match the references beside them, such as "chatfield" and "chatcontent".
 */
#pragma once
// The small match scene with the match screen's chat field, chat log, player
// list and map camera, played by phones on the in-process hub.
#include <string>
#include <vector>

#include "gameplay/PlayerMatchFixture.h"
#include "rooms/ChatManager.h"
#include "rooms/PlayerListing.h"

namespace chattest {

// The lengths 4 and 17 cover MODE and the quoted scene name; if either is missing from the text,
// replace throws std::out_of_range.
inline std::string ChatSceneJson(const std::string& name) {
  std::string s = playertest::kSceneJson;
  s.replace(s.find("MODE"), 4, "0");
  s.replace(s.find("\"PlayerTestScene\""), 17, "\"" + name + "\"");
  // An anchor that is not found, even for a changed space, inserts nothing and reports nothing.
  auto put = [&s](const std::string& at, const std::string& what, bool before) {
    size_t p = s.find(at);
    if (p != std::string::npos) s.insert(before ? p : p + at.size(), what);
  };
  put(R"({"name": "PlayerManager", "id": "pm")",
      R"({"name": "ChatField", "id": "chatfield", "components": [{"type": "InputField"}]},
    {"name": "ChatContent", "id": "chatcontent"},
    {"name": "MapCamera", "id": "mapcamera", "position": [0, 40, 0]},
    {"name": "PlayerList", "components": [{"type": "PlayerListing", "content": "listcontent",
      "playerItemPrefab": "PlayerListItem", "mapCamera": "mapcamera"}], "children": [{"name": "ListContent", "id": "listcontent"}]},
    )",
      true);
  put(R"("playerPrefab": "Player",)", R"( "chatInputField": "chatfield", "contentChat": "chatcontent",)", false);
  return s;
}

inline std::shared_ptr<const engine::Content> ChatContent() {
  // Runs once, on first use, and adds the scene to a copy, so the repository's shared content
  // stays unchanged.
  static std::shared_ptr<const engine::Content> content = [] {
    auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
    c->AddScene("ChatScene", engine::Json::parse(ChatSceneJson("ChatScene")));
    return c;
  }();
  return content;
}

// The lines of a phone's chat log, oldest first (lines on their way out left out).
struct Line {
  std::string text;
  engine::Color color;
};
// A scene without ChatContent gives the same empty result as an empty log.
inline std::vector<Line> LogLines(engine::Scene& scene) {
  std::vector<Line> out;
  engine::GameObject* content = scene.Find("ChatContent");
  if (!content) return out;
  for (auto* t : content->transform().children()) {
    if (t->gameObject().destroyPending()) continue;
    if (auto* text = t->gameObject().GetComponentInChildren<engine::Text>(true)) out.push_back({text->text, text->color});
  }
  return out;
}
inline std::vector<std::string> LogTexts(engine::Scene& scene) {
  std::vector<std::string> out;
  for (auto& l : LogLines(scene)) out.push_back(l.text);
  return out;
}

}  // namespace chattest
