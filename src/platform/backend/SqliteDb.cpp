/*
 * Wraps a SQLite connection with cached statements, typed bindings and scoped transactions. Open
 * comes first; Prepare then hands out a Query over a cached Stmt, which is bound, stepped and
 * read. SQLite failures in these steps go through Fail and become exceptions.
 */
#include "platform/backend/SqliteDb.h"

#include <sqlite3.h>

namespace backend {

namespace {
[[noreturn]] void Fail(sqlite3* db, const char* what, int rc) {
  std::string text = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database");
  // The low byte of an extended code is its primary code: 517 (busy snapshot) & 0xff gives 5,
  // SQLITE_BUSY.
  int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw SqlBusy(text);
  throw SqlError(text);
}
[[noreturn]] void Fail(sqlite3* db, const char* what) { Fail(db, what, db ? sqlite3_extended_errcode(db) : SQLITE_ERROR); }
}  // namespace

void SqliteDb::Stmt::bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // step.
  if (sqlite3_bind_text(st_, i, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) Fail(db_, "bind");
}
void SqliteDb::Stmt::bind(int i, int64_t v) {
  if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) Fail(db_, "bind");
}
void SqliteDb::Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) Fail(db_, "bind");
}
void SqliteDb::Stmt::bindBlob(int i, const void* data, size_t size) {
  // SQLite binds NULL for a null data pointer, so a zero size passes a non-null one to store an
  // empty blob.
  if (sqlite3_bind_blob64(st_, i, size ? data : "", sqlite3_uint64(size), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(db_, "bind");
}
void SqliteDb::Stmt::bindNull(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK) Fail(db_, "bind");
}

bool SqliteDb::Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(st_);
  // Passing on the step's own code lets a locked file surface as SqlBusy.
  Fail(db_, "step", rc);
}

std::string SqliteDb::Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  // The length is asked for after the text, since fetching the text may convert the column and
  // change its byte count.
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string();
}
int64_t SqliteDb::Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }
double SqliteDb::Stmt::real(int col) const { return sqlite3_column_double(st_, col); }
std::vector<uint8_t> SqliteDb::Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  if (!p || n <= 0) return {};
  auto b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}
bool SqliteDb::Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
void SqliteDb::Stmt::reset() {
  sqlite3_reset(st_);
  // A reset alone keeps the bindings, and values from the last use would leak into the next.
  sqlite3_clear_bindings(st_);
}

SqliteDb::~SqliteDb() {
  // The wrappers go first, then their statements, then the connection: sqlite3_close refuses while
  // statements remain.
  cache_.clear();
  for (auto* st : raw_) sqlite3_finalize(st);
  if (db_) sqlite3_close(db_);
}

bool SqliteDb::Open(const std::string& path, int busyMs, std::string& why) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and has to be closed.
    why = db_ ? sqlite3_errmsg(db_) : "cannot open";
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, busyMs);
  return true;
}

SqliteDb::Query SqliteDb::Prepare(const char* sql) {
  // The cache compares the pointer, not the characters. Preparing the same constant again resets
  // the statement an earlier Query may still be stepping, so such uses must not be nested.
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->reset();
    return Query(*it->second);
  }
  if (!db_) throw SqlError("database is not open");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) Fail(db_, "prepare");
  raw_.push_back(st);
  auto& slot = cache_[sql];
  slot = std::make_unique<Stmt>(db_, st);
  return Query(*slot);
}

int64_t SqliteDb::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

void SqliteDb::EndRequest() {
  if (!db_) return;
  for (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr); st; st = sqlite3_next_stmt(db_, st))
    if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
  // Autocommit is off inside a transaction. The direct call ignores a failed rollback instead of
  // throwing.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Taking the write lock at the start puts any wait for another writer here, not midway through the
// work.
SqliteDb::Transaction::Transaction(SqliteDb& db) : db_(db) { db_.Run("BEGIN IMMEDIATE"); }
SqliteDb::Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.Run("ROLLBACK");
  } catch (const SqlError&) {
  }
}
void SqliteDb::Transaction::Commit() {
  db_.Run("COMMIT");
  // Reached only if COMMIT did not throw; otherwise the destructor still rolls back.
  open_ = false;
}

}  // namespace backend
