#pragma once
// The embedded store's SQLite connection. Every statement is prepared from a
// constant text and fed through bindings; nothing from outside is ever part of
// an SQL text. Failures throw SqlError inside the backend, caught where a
// request is answered.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class SqlBusy : public SqlError {
 public:
  using SqlError::SqlError;
};

class SqliteDb {
 public:
  class Stmt {
   public:
    Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    void bind(int i, std::string_view text);
    void bind(int i, int64_t v);
    void bind(int i, double v);
    void bindBlob(int i, const void* data, size_t size);
    void bindNull(int i);
    bool step();
    std::string text(int col) const;
    int64_t integer(int col) const;
    double real(int col) const;
    std::vector<uint8_t> blob(int col) const;
    bool isNull(int col) const;
    void reset();

   private:
    sqlite3* db_;
    sqlite3_stmt* st_;
  };

  // One use of a cached statement. It is reset when the scope ends, however
  // it ends: a statement left mid-way would keep this connection reading an
  // old snapshot of the file and block other programs' writes.
  class Query {
   public:
    explicit Query(Stmt& s) : s_(&s) {}
    Query(Query&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query& operator=(Query&&) = delete;
    ~Query() {
      if (s_) s_->reset();
    }
    Query& bind(int i, std::string_view text) { return s_->bind(i, text), *this; }
    Query& bind(int i, int64_t v) { return s_->bind(i, v), *this; }
    Query& bind(int i, double v) { return s_->bind(i, v), *this; }
    Query& bindBlob(int i, const void* data, size_t size) { return s_->bindBlob(i, data, size), *this; }
    Query& bindNull(int i) { return s_->bindNull(i), *this; }
    // True while there is a row to read.
    bool step() { return s_->step(); }
    // Runs a statement that returns no rows.
    void run() {
      while (s_->step()) {
      }
    }
    std::string text(int col) const { return s_->text(col); }
    int64_t integer(int col) const { return s_->integer(col); }
    double real(int col) const { return s_->real(col); }
    std::vector<uint8_t> blob(int col) const { return s_->blob(col); }
    bool isNull(int col) const { return s_->isNull(col); }

   private:
    Stmt* s_;
  };

  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens (creating) the file; false with a reason on failure. A write that
  // finds the file locked by another program waits up to busyMs, then fails.
  bool Open(const std::string& path, int busyMs, std::string& why);
  bool isOpen() const { return db_ != nullptr; }

  // A cached statement, cleared and ready for bindings. `sql` must be a constant.
  Query Prepare(const char* sql);
  // A constant statement without bindings or rows.
  void Run(const char* sql) { Prepare(sql).run(); }
  int64_t changes() const;
  // The end of a request: nothing may stay open on the connection, neither a
  // statement nor a transaction (a safety net under Query and Transaction).
  void EndRequest();

  // BEGIN IMMEDIATE ... COMMIT; rolls back when the scope is left without Commit().
  class Transaction {
   public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    void Commit();

   private:
    SqliteDb& db_;
    bool open_ = true;
  };

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, std::unique_ptr<Stmt>> cache_;
  std::vector<sqlite3_stmt*> raw_;
};

}  // namespace backend
