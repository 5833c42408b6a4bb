#pragma once
// Remote configuration values of the embedded backend. Called with the
// backend's lock held.
#include <map>
#include <string>

#include "platform/backend/SqliteDb.h"

namespace backend {

class ConfigStore {
 public:
  explicit ConfigStore(SqliteDb& db) : db_(db) {}
  static void CreateSchema(SqliteDb& db);

  std::map<std::string, std::string> All();
  void Set(const std::string& key, const std::string& value);
  // Keeps a value the operator has set already.
  void SeedIfAbsent(const std::string& key, const std::string& value);

 private:
  SqliteDb& db_;
};

}  // namespace backend
