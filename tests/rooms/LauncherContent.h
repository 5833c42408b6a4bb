/*
 * Loads the launcher's real scene and room list template from disk, so tests run against the
 * shipped JSON.
 */
#pragma once
// The launcher's own content, with empty match scenes beside it.
#include <fstream>
#include <memory>
#include <string>

#include "platform/engine/Content.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/Json.h"
#include "platform/net/RegisterTypes.h"
#include "rooms/RegisterTypes.h"

namespace roomstest {

inline engine::Json ReadContent(const std::string& relative) {
  std::ifstream f(std::string(CITYGAME_CONTENT_DIR) + "/" + relative);
  return engine::Json::parse(f);
}

// Each call makes a new, mutable Content, so a test can add to it without affecting others.
inline std::shared_ptr<engine::Content> LauncherContent() {
  engine::RegisterEngineTypes();
  net::RegisterTypes();
  rooms::RegisterTypes();
  auto c = std::make_shared<engine::Content>();
  c->AddScene("LauncherMenu", ReadContent("scenes/LauncherMenu.json"), "scenes/LauncherMenu.json");
  c->AddTemplate("RoomListItem", ReadContent("templates/RoomListItem.json"), "templates/RoomListItem.json");
  // Scenes with a name and no objects, enough for the launcher to load a match by name.
  for (const char* s : {"DefaultScene", "City", "Harbour"})
    c->AddScene(s, engine::Json{{"name", s}, {"objects", engine::Json::array()}});
  return c;
}

}  // namespace roomstest
