#pragma once
// Stored files of the embedded backend, by checked object name. Called with
// the backend's lock held.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/SqliteDb.h"

namespace backend {

struct StoredObject {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string owner;  // "" for seeded objects
  bool seeded = false;
};

class BlobStore {
 public:
  explicit BlobStore(SqliteDb& db) : db_(db) {}
  static void CreateSchema(SqliteDb& db);

  std::optional<StoredObject> Get(const std::string& name);
  bool Exists(const std::string& name);
  // Seeded objects are read-only for players.
  bool IsSeeded(const std::string& name);
  void Put(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& owner, bool seeded,
           double now);
  // Name and size of every object, for the operator.
  std::vector<std::pair<std::string, size_t>> List();

 private:
  SqliteDb& db_;
};

}  // namespace backend
