#include "platform/backend/TreeStore.h"

namespace backend {

void TreeStore::CreateSchema(SqliteDb& db) {
  db.Run(
      "CREATE TABLE IF NOT EXISTS tree(top TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
      " PRIMARY KEY(top, key)) WITHOUT ROWID");
}

void TreeStore::Revalidate() {
  auto& st = db_.Prepare("PRAGMA data_version");
  int64_t v = st.step() ? st.integer(0) : -2;
  st.reset();
  if (v != dataVersion_) cache_.clear();
  dataVersion_ = v;
}

const std::optional<tree::Node>& TreeStore::Peek(const std::string& top, const std::string& key) {
  auto k = std::make_pair(top, key);
  if (auto it = cache_.find(k); it != cache_.end()) return it->second;
  std::optional<tree::Node> doc;
  auto& st = db_.Prepare("SELECT value FROM tree WHERE top = ?1 AND key = ?2");
  st.bind(1, top).bind(2, key);
  if (st.step()) {
    auto node = tree::Node::parse(st.text(0), nullptr, false);
    if (node.is_discarded()) throw SqlError("a stored document is damaged");
    doc = std::move(node);
  }
  st.reset();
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
