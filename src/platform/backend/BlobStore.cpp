/*
 * Keeps named byte objects in one SQLite table, each row with its owner, a seeded flag and the
 * time of the last write. CreateSchema must have run before the other methods prepare their
 * statements; each call is then a single query or write on the shared connection.
 */
#include "platform/backend/BlobStore.h"

namespace backend {

void BlobStore::CreateSchema(SqliteDb& db) {
  db.Run(
      "CREATE TABLE IF NOT EXISTS objects(name TEXT PRIMARY KEY, data BLOB NOT NULL, owner TEXT NOT NULL,"
      " seeded INTEGER NOT NULL, updated REAL NOT NULL)");
}

std::optional<StoredObject> BlobStore::Get(const std::string& name) {
  auto st = db_.Prepare("SELECT name, data, owner, seeded FROM objects WHERE name = ?1");
  st.bind(1, name);
  if (!st.step()) return std::nullopt;
  return StoredObject{st.text(0), st.blob(1), st.text(2), st.integer(3) != 0};
}

bool BlobStore::Exists(const std::string& name) {
  auto st = db_.Prepare("SELECT 1 FROM objects WHERE name = ?1");
  st.bind(1, name);
  return st.step();
}

bool BlobStore::IsSeeded(const std::string& name) {
  auto st = db_.Prepare("SELECT seeded FROM objects WHERE name = ?1");
  st.bind(1, name);
  // An unknown name counts as not seeded.
  return st.step() && st.integer(0) != 0;
}

void BlobStore::Put(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& owner, bool seeded,
                    double now) {
  // The upsert replaces the whole row, so a second Put changes owner and flag too. Callers that
  // must spare seeded rows ask IsSeeded first.
  db_.Prepare(
         "INSERT INTO objects(name, data, owner, seeded, updated) VALUES(?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT(name) DO UPDATE SET data = ?2, owner = ?3, seeded = ?4, updated = ?5")
      .bind(1, name)
      .bindBlob(2, bytes.data(), bytes.size())
      .bind(3, owner)
      .bind(4, int64_t(seeded ? 1 : 0))
      .bind(5, now)
      .run();
}

std::vector<std::pair<std::string, size_t>> BlobStore::List() {
  std::vector<std::pair<std::string, size_t>> out;
  // SQLite measures the blobs itself, so their bytes are not copied out for a listing.
  auto st = db_.Prepare("SELECT name, length(data) FROM objects ORDER BY name");
  while (st.step()) out.emplace_back(st.text(0), size_t(st.integer(1)));
  return out;
}

}  // namespace backend
