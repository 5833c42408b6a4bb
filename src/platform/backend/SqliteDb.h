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

class SqliteDb {
 public:
  class Stmt {
   public:
    Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    Stmt& bind(int i, std::string_view text);
    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, double v);
    Stmt& bindBlob(int i, const void* data, size_t size);
    Stmt& bindNull(int i);
    // True while there is a row to read.
    bool step();
    // Runs a statement that returns no rows.
    void run();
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

  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens (creating) the file; false with a reason on failure.
  bool Open(const std::string& path, std::string& why);
  bool isOpen() const { return db_ != nullptr; }

  // A cached statement, reset and cleared, ready for bindings. `sql` must be a constant.
  Stmt& Prepare(const char* sql);
  // A constant statement without bindings or rows.
  void Run(const char* sql) { Prepare(sql).run(); }
  int64_t changes() const;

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
