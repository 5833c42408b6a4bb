#include "platform/backend/TreeStore.h"

namespace backend {

void TreeStore::CreateSchema(SqliteDb& db) {
  db.Run(
      "CREATE TABLE IF NOT EXISTS tree(top TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
      " PRIMARY KEY(top, key)) WITHOUT ROWID");
  // Names taken before owners were kept: when the table is first made, the one
  // verified account bearing the name owns it; with none or several, nobody
  // may overwrite or remove the entry. Only then: done at every start, it would
  // hand an orphaned name to whoever had since taken it as a display name.
  auto upgraded = [&db] {
    auto st = db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'index_owners'");
    return st.step();
  };
  if (upgraded()) return;
  SqliteDb::Transaction tx(db);
  if (upgraded()) return;  // another program upgraded it meanwhile
  db.Run(
      "CREATE TABLE index_owners(top TEXT NOT NULL, key TEXT NOT NULL, uid TEXT NOT NULL,"
      " PRIMARY KEY(top, key)) WITHOUT ROWID");
  db.Run(
      "INSERT INTO index_owners(top, key, uid)"
      " SELECT 'usernames', t.key, MIN(a.uid) FROM tree t JOIN accounts a ON a.display_name = t.key AND a.verified = 1"
      " WHERE t.top = 'usernames' GROUP BY t.key HAVING COUNT(*) = 1");
  tx.Commit();
}

std::optional<std::string> TreeStore::Owner(const std::string& top, const std::string& key) {
  auto st = db_.Prepare("SELECT uid FROM index_owners WHERE top = ?1 AND key = ?2");
  st.bind(1, top).bind(2, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void TreeStore::SetOwner(const std::string& top, const std::string& key, const std::string& uid) {
  db_.Prepare("INSERT OR REPLACE INTO index_owners(top, key, uid) VALUES(?1, ?2, ?3)")
      .bind(1, top)
      .bind(2, key)
      .bind(3, uid)
      .run();
}

void TreeStore::ClearOwner(const std::string& top, const std::string& key) {
  db_.Prepare("DELETE FROM index_owners WHERE top = ?1 AND key = ?2").bind(1, top).bind(2, key).run();
}

void TreeStore::Revalidate() {
  auto st = db_.Prepare("PRAGMA data_version");
  int64_t v = st.step() ? st.integer(0) : -2;
  if (v != dataVersion_) cache_.clear();
  dataVersion_ = v;
}

const std::optional<tree::Node>& TreeStore::Peek(const std::string& top, const std::string& key) {
  auto k = std::make_pair(top, key);
  if (auto it = cache_.find(k); it != cache_.end()) return it->second;
  std::optional<tree::Node> doc;
  auto st = db_.Prepare("SELECT value FROM tree WHERE top = ?1 AND key = ?2");
  st.bind(1, top).bind(2, key);
  if (st.step()) {
    auto node = tree::Node::parse(st.text(0), nullptr, false);
    if (node.is_discarded()) throw SqlError("a stored document is damaged");
    doc = std::move(node);
  }
  if (cache_.size() >= 512) cache_.clear();
  return cache_[k] = std::move(doc);
}

void TreeStore::Store(const std::string& top, const std::string& key, std::optional<tree::Node> doc,
                      const std::string& text) {
  if (!doc) {
    db_.Prepare("DELETE FROM tree WHERE top = ?1 AND key = ?2").bind(1, top).bind(2, key).run();
  } else {
    db_.Prepare("INSERT INTO tree(top, key, value) VALUES(?1, ?2, ?3) ON CONFLICT(top, key) DO UPDATE SET value = ?3")
        .bind(1, top)
        .bind(2, key)
        .bind(3, text)
        .run();
  }
  cache_[std::make_pair(top, key)] = std::move(doc);
}

}  // namespace backend
