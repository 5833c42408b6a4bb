/*
 * Reads and writes remote configuration as pairs of texts in one SQLite table, which CreateSchema
 * must have made first.
 */
#include "platform/backend/ConfigStore.h"

namespace backend {

void ConfigStore::CreateSchema(SqliteDb& db) {
  db.Run("CREATE TABLE IF NOT EXISTS remote_config(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

std::map<std::string, std::string> ConfigStore::All() {
  std::map<std::string, std::string> out;
  auto st = db_.Prepare("SELECT key, value FROM remote_config");
  while (st.step()) out[st.text(0)] = st.text(1);
  return out;
}

void ConfigStore::Set(const std::string& key, const std::string& value) {
  db_.Prepare("INSERT INTO remote_config(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2")
      .bind(1, key)
      .bind(2, value)
      .run();
}

void ConfigStore::SeedIfAbsent(const std::string& key, const std::string& value) {
  // A key that already has a row is skipped without an error, so seeding again at the next start
  // leaves its value as it was.
  db_.Prepare("INSERT OR IGNORE INTO remote_config(key, value) VALUES(?1, ?2)").bind(1, key).bind(2, value).run();
}

}  // namespace backend
