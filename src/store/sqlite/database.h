// A thin layer over SQLite's C API: a prepared statement and the database
// connections that the whole process shares.
//
// Thread safety: Database owns two connections to the file, one that
// writes and one that only reads, each with its own mutex; Write (and
// Maintain) hold the writer's for the whole of their work, so a Write's
// statements form one transaction that no other thread interleaves with,
// and Read holds the reader's. In WAL mode a read sees the last commit and
// never waits for a write in progress. Statements live only inside the
// work function that prepared them.
#ifndef VELMORA_STORE_SQLITE_DATABASE_H_
#define VELMORA_STORE_SQLITE_DATABASE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "store/sqlite/checkpointer.h"
#include "store/sqlite/commit_counter.h"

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
  // An integer, or NULL for nothing.
  Statement& MaybeInt(int index, std::optional<std::int64_t> value);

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
  // Nothing for NULL.
  std::optional<std::int64_t> MaybeIntAt(int column) const;
  bool NullAt(int column) const;
  // How many rows the last INSERT, UPDATE or DELETE run on the connection changed.
  std::int64_t Changes() const;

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
  // mode, and brings its schema up to the current version. The file and
  // the companions SQLite keeps beside it are readable by their owner only.
  // Fails with "database: <cause>" when the file cannot be opened or is not
  // a database of this program, and with "database version <n> is newer
  // than this program" when a later release wrote it. The log is copied
  // back into the file as `checkpoints` says.
  static base::Result<std::unique_ptr<Database>> Open(const std::filesystem::path& file,
                                                      const CheckpointPolicy& checkpoints = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` in one transaction: committed when it returns ok, rolled
  // back otherwise (its error is returned).
  base::Status Write(const Work& work);
  // Runs `work` in a read transaction on the reading connection: one
  // snapshot of the last commit, no change allowed.
  base::Status Read(const Work& work);
  // Runs `work` outside any transaction, for what SQLite refuses inside one
  // (VACUUM, checkpoints, backups).
  base::Status Maintain(const std::function<base::Status(sqlite3*)>& work);
  // A number that changes whenever a transaction commits, through this
  // Database or through any other process's Database of the file: the
  // count of the file's CommitCounter, or, when that cannot be had, the
  // reading connection's data_version (which costs a few system calls).
  // Neither waits for a write.
  std::uint64_t Generation();

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::mutex mu_;  // guards every use of db_
  std::unique_ptr<CommitCounter> commits_;  // nullptr: none to be had
  std::unique_ptr<Checkpointer> checkpointer_;  // told of every commit of db_
  sqlite3* reader_ = nullptr;  // opened once the schema is current
  std::mutex read_mu_;  // guards every use of reader_ and data_version_
  sqlite3_stmt* data_version_ = nullptr;  // prepared at the first Generation
  // Generation's numbers when data_version cannot be read, above any it gives.
  static constexpr std::uint64_t kUnread = std::uint64_t{1} << 63;
  std::uint64_t unread_ = 0;
};

// The failure of the connection's last call: Error(kOutOfSpace) when the
// file system took no more bytes (a full disk, a quota, a limit on file
// sizes), else "database: " and SQLite's message. Call it right after the
// failed call, before anything else can change errno.
base::Error DatabaseError(sqlite3* db);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_DATABASE_H_
