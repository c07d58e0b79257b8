// A thin layer over SQLite's C API: a prepared statement and the database
// connection that the whole service shares.
//
// Thread safety: Database owns one connection and one mutex; Read and Write
// hold the mutex for the whole of their work, so a Write's statements form
// one transaction that no other thread interleaves with. Statements live
// only inside the work function that prepared them.
#ifndef VELMORA_STORE_SQLITE_DATABASE_H_
#define VELMORA_STORE_SQLITE_DATABASE_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::store::sqlite {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Text is copied; a blob's bytes are not:
  // they must stay until the statement has run (or is bound again).
  Statement& Text(int index, std::string_view text);
  Statement& Blob(int index, std::string_view bytes);
  Statement& Int(int index, std::int64_t value);

  // Runs the statement to its next row: true when there is one, false when
  // it has finished.
  base::Result<bool> Step();
  // Runs the statement to its end.
  base::Status Run();
  // Runs the statement to its end, calling `row` at each row.
  base::Status Each(const std::function<void(const Statement&)>& row);
  // Steps back to the start, keeping the parameters' places for new values.
  void Reset();

  // Columns of the current row, numbered from 0.
  std::string TextAt(int column) const;
  std::string BlobAt(int column) const;
  std::int64_t IntAt(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_error_ = 0;  // the first failed bind, reported by Step
};

class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  base::Result<Statement> Prepare(std::string_view sql);
  // Runs one or more statements without parameters.
  base::Status Exec(const std::string& sql);

 private:
  sqlite3* db_;
};

using Work = std::function<base::Status(Connection&)>;

class Database {
 public:
  // Opens (creating it when absent) the database file at `file`, in WAL
  // mode, and brings its schema up to the current version. Fails with
  // "database: <cause>" when the file cannot be opened or is not a database
  // of this program, and with "database version <n> is newer than this
  // program" when a later release wrote it.
  static base::Result<std::unique_ptr<Database>> Open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` in one transaction: committed when it returns ok, rolled
  // back otherwise (its error is returned).
  base::Status Write(const Work& work);
  // Runs `work` in a read transaction: one snapshot, no change kept.
  base::Status Read(const Work& work);
  // How many Writes have committed through this Database: what was read
  // before is still current while the count stays the same (other
  // processes' writes are not counted).
  std::uint64_t Commits() const { return commits_.load(std::memory_order_acquire); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::mutex mu_;  // guards every use of db_
  std::atomic<std::uint64_t> commits_{0};
};

// "database: " and SQLite's message for the connection's last failure.
base::Error DatabaseError(sqlite3* db);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_DATABASE_H_
