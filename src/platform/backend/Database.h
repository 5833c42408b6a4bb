#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/Path.h"
#include "platform/backend/Snapshot.h"
#include "platform/backend/Task.h"
#include "platform/engine/Json.h"

namespace backend {

class Session;
class DatabaseReference;

// What a transaction's function decides for the value it was shown.
struct TxStep {
  bool commit = false;
  engine::Json value;
  static TxStep Commit(engine::Json v) { return TxStep{true, std::move(v)}; }
  static TxStep Abort() { return TxStep{}; }
};
// An abort is a result, not an error: committed is false and the snapshot is what the function saw.
struct TxResult {
  bool committed = false;
  Snapshot snapshot;
};
using TxFunction = std::function<TxStep(const engine::Json& current)>;

// The JSON tree. Lists are stored as children "0".."n-1"; null and empty
// values leave no child; setting null removes. Every path is checked; a bad
// one fails the request with InvalidPath. The access rules are AccessRules.h.
class Database {
 public:
  explicit Database(Session& session) : session_(session) {}
  static Database& instance();
  DatabaseReference root();

  Task<Snapshot> get(Path path);
  Task<void> set(Path path, engine::Json value);
  // Replaces the node with the value of the JSON text.
  Task<void> setRawJson(Path path, std::string json);
  // All children or none; the child paths are relative to base and must not overlap.
  Task<void> update(Path base, std::vector<std::pair<Path, engine::Json>> children);
  Task<void> remove(Path path);
  // The function runs on the main thread with the node's value (null when
  // absent); when the node changed before the commit it runs again with the
  // newer value. It should depend on its argument only.
  Task<TxResult> transaction(Path path, TxFunction fn);

  static constexpr int kMaxTransactionRuns = 25;

 private:
  Session& session_;
};

// A path in the tree with the requests on it; cheap to copy.
class DatabaseReference {
 public:
  DatabaseReference() = default;
  DatabaseReference(std::weak_ptr<Session> session, Path path) : session_(std::move(session)), path_(std::move(path)) {}

  DatabaseReference child(std::string segment) const;
  DatabaseReference child(const Path& rel) const;
  const Path& path() const { return path_; }
  std::string key() const { return path_.empty() ? std::string() : path_.back(); }
  // False for a reference made without a backend (or whose client is gone).
  bool valid() const { return !session_.expired(); }
  std::shared_ptr<Session> session() const { return session_.lock(); }

  Task<Snapshot> get() const;
  Task<void> set(engine::Json value) const;
  Task<void> setRawJson(std::string json) const;
  Task<void> update(std::vector<std::pair<Path, engine::Json>> children) const;
  Task<void> remove() const;
  Task<TxResult> transaction(TxFunction fn) const;

 private:
  std::weak_ptr<Session> session_;
  Path path_;
};

}  // namespace backend
