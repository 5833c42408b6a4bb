/*
 * Chooses between two texts by the stored setting; without a current client, Russian applies.
 */
#include "frontend/LanguageIndex.h"

#include "platform/engine/Client.h"
#include "platform/engine/Settings.h"

namespace frontend {

int LanguageIndex() {
  engine::Client* c = engine::Client::currentOrNull();
  return c ? c->prefs().GetInt(kLanguageIndexKey, 1) : 1;
}

bool RussianChosen() { return LanguageIndex() == 1; }

// Returns a reference to an argument, so copy it if that was a temporary.
const std::string& Localized(const std::string& ru, const std::string& en) { return RussianChosen() ? ru : en; }

}  // namespace frontend
