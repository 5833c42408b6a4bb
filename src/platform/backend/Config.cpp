/*
 * Builds backend settings from the environment or for tests, over the defaults declared in the
 * struct.
 */
#include "platform/backend/Config.h"

#include <cstdlib>

namespace backend {

std::string Config::DefaultDatabasePath() {
  // An empty variable counts as unset, here and below.
  if (const char* p = std::getenv("CITYGAME_BACKEND_DB"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.local/share";
  else base = ".";
  return base + "/citygame/backend.sqlite";
}

Config Config::Default() {
  Config c;
  c.databasePath = DefaultDatabasePath();
  if (const char* p = std::getenv("CITYGAME_BACKEND_PORT"); p && *p) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // Only a whole number from 1 to 65535 is taken: 8080 is used, while 8080x and 70000 leave
    // httpPort at 0.
    if (*end == '\0' && v > 0 && v < 65536) c.httpPort = uint16_t(v);
  }
  return c;
}

Config Config::ForTests() {
  Config c;
  c.databasePath = ":memory:";
  c.mode = Mode::NextFrame;
  c.fastPasswordHashing = true;
  return c;
}

}  // namespace backend
