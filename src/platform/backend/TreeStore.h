#pragma once
// The database tree in SQLite, one row per document: a document is a child of
// a top-level node ("users/<uid>", "usernames/<name>"), kept as the JSON text
// of its stored form. Deeper paths are edited in memory and written back.
// Called with the backend's lock held.
#include <map>
#include <optional>
#include <string>

#include "platform/backend/SqliteDb.h"
#include "platform/backend/Tree.h"

namespace backend {

// Parsed documents are kept in memory; the cache is dropped whenever another
// connection to the file (another game process) has committed meanwhile.
class TreeStore {
 public:
  explicit TreeStore(SqliteDb& db) : db_(db) {}
  static void CreateSchema(SqliteDb& db);

  // Call before reading, inside the request's lock.
  void Revalidate();
  // The document as stored; the reference holds until the next Store or Load.
  const std::optional<tree::Node>& Peek(const std::string& top, const std::string& key);
  std::optional<tree::Node> Load(const std::string& top, const std::string& key) { return Peek(top, key); }
  // `text` is doc's JSON, written by the caller once.
  void Store(const std::string& top, const std::string& key, std::optional<tree::Node> doc, const std::string& text);
  // The account an index entry ("usernames/<name>") belongs to: the one that created it.
  std::optional<std::string> Owner(const std::string& top, const std::string& key);
  void SetOwner(const std::string& top, const std::string& key, const std::string& uid);
  void ClearOwner(const std::string& top, const std::string& key);
  // After a failed transaction: the cache may hold what was rolled back.
  void DropCache() { cache_.clear(); }

 private:
  SqliteDb& db_;
  std::map<std::pair<std::string, std::string>, std::optional<tree::Node>> cache_;
  int64_t dataVersion_ = -1;
};

}  // namespace backend
