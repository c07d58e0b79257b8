#include "store/sqlite/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/sqlite/schema.h"
#include "store/store.h"

namespace velmora::store::sqlite {
namespace {

// Makes the database file, when absent, readable by its owner only before
// SQLite opens it (SQLite gives its companions, the write-ahead log and the
// shared-memory index, the mode of the file), and sets files an earlier
// release left to the same. Failures are left for SQLite to report.
void MakePrivate(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* companion : {"", "-wal", "-shm", "-generation"}) {
    ::chmod((file.string() + companion).c_str(), 0600);
  }
}

base::Status ExecOn(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return DatabaseError(db);
  return base::OkStatus();
}

// Opens a connection to `file` with `flags`; fails with "database: <cause>".
base::Result<sqlite3*> OpenConnection(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    base::Error error = db != nullptr ? DatabaseError(db) : base::Error("database: out of memory");
    sqlite3_close(db);
    return error;
  }
  sqlite3_busy_timeout(db, 10000);
  return db;
}

// SQLite's WAL hook on the writer: tells the checkpointer of each commit,
// and copies the log at once when it has grown past the cap.
int Committed(void* checkpointer, sqlite3* db, const char* name, int frames) {
  if (static_cast<Checkpointer*>(checkpointer)->Committed(frames)) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

}  // namespace

base::Error DatabaseError(sqlite3* db) {
  const int system_error = errno;
  const int code = sqlite3_extended_errcode(db);
  // A full disk is SQLITE_FULL; a write past a quota or a limit on file
  // sizes fails as an I/O error whose cause only errno tells.
  const bool no_space = (code & 0xff) == SQLITE_FULL ||
                        ((code & 0xff) == SQLITE_IOERR &&
                         (system_error == ENOSPC || system_error == EDQUOT || system_error == EFBIG));
  if (no_space) return base::Error(kOutOfSpace);
  return base::Error(std::string("database: ") + sqlite3_errmsg(db));
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bind_error_(other.bind_error_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Text(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::Blob(int index, std::string_view bytes) {
  // A zero-length blob still binds as a blob, not as NULL.
  static const char kNothing = 0;
  const char* data = bytes.empty() ? &kNothing : bytes.data();
  int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::Int(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::MaybeInt(int index, std::optional<std::int64_t> value) {
  if (value) return Int(index, *value);
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

base::Result<bool> Statement::Step() {
  if (bind_error_ != 0) return base::Error(std::string("database: ") + sqlite3_errstr(bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return DatabaseError(db_);
}

base::Status Statement::Run() {
  return Each([](const Statement&) {});
}

base::Status Statement::Each(const std::function<void(const Statement&)>& row) {
  for (;;) {
    base::Result<bool> more = Step();
    if (!more.ok()) return more.error();
    if (!*more) return base::OkStatus();
    row(*this);
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  bind_error_ = 0;
}

std::string Statement::TextAt(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

std::string Statement::BlobAt(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

std::int64_t Statement::IntAt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::MaybeIntAt(int column) const {
  if (NullAt(column)) return std::nullopt;
  return IntAt(column);
}

bool Statement::NullAt(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::Changes() const { return sqlite3_changes64(db_); }

base::Result<Statement> Connection::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return DatabaseError(db_);
  }
  return Statement(db_, stmt);
}

base::Status Connection::Exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return DatabaseError(db_);
  return base::OkStatus();
}

base::Result<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& file,
                                                      const CheckpointPolicy& checkpoints) {
  MakePrivate(file);
  base::Result<sqlite3*> writer = OpenConnection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!writer.ok()) return writer.error();
  sqlite3* db = *writer;
  std::unique_ptr<Database> database(new Database(db));
  // WAL: readers do not wait for the writer, and a crash mid-write leaves the
  // last committed state. NORMAL sync is durable across a process crash.
  // Blocks are up to 2 MiB (most are 256 KiB leaves): large pages keep
  // their overflow chains short. The page size and incremental vacuum (the
  // collector's way to give space back) take effect on a new file only; the
  // log is cut back to 64 MiB after a checkpoint that emptied it.
  base::Status status = ExecOn(db,
                               "PRAGMA page_size=65536; PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=WAL; "
                               "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
                               "PRAGMA journal_size_limit=67108864;");
  if (!status.ok()) return status.error();
  status = database->Write([](Connection& c) { return Migrate(c); });
  if (!status.ok()) return status.error();
  // A file of an earlier release takes incremental vacuum with one full
  // rewrite, made once.
  status = database->Maintain([](sqlite3* raw) -> base::Status {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA auto_vacuum", -1, &query, nullptr) != SQLITE_OK) return DatabaseError(raw);
    const bool incremental = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int(query, 0) == 2;
    sqlite3_finalize(query);
    return incremental ? base::OkStatus() : ExecOn(raw, "PRAGMA auto_vacuum=INCREMENTAL; VACUUM;");
  });
  if (!status.ok()) return status.error();
  // The reader: the file is in WAL mode by now, so it reads beside the writer.
  base::Result<sqlite3*> reader = OpenConnection(file, SQLITE_OPEN_READWRITE);
  if (!reader.ok()) return reader.error();
  database->reader_ = *reader;
  status = ExecOn(database->reader_, "PRAGMA query_only=ON;");
  if (!status.ok()) return status.error();
  database->commits_ = CommitCounter::Open(file);
  // From here on the log is copied back by the checkpointer (a WAL hook
  // replaces SQLite's automatic checkpoint on this connection).
  // The file's pages are 64 KiB, or what an earlier release chose.
  base::Result<Statement> page_size = Connection(db).Prepare("PRAGMA page_size");
  if (!page_size.ok()) return page_size.error();
  base::Result<bool> row = page_size->Step();
  if (!row.ok()) return row.error();
  base::Result<sqlite3*> own = OpenConnection(file, SQLITE_OPEN_READWRITE);
  if (!own.ok()) return own.error();
  base::Result<std::unique_ptr<Checkpointer>> checkpointer =
      Checkpointer::Start(*own, checkpoints, *row ? page_size->IntAt(0) : 0);
  if (!checkpointer.ok()) return checkpointer.error();
  database->checkpointer_ = std::move(*checkpointer);
  sqlite3_wal_hook(db, Committed, database->checkpointer_.get());
  return database;
}

Database::~Database() {
  sqlite3_wal_hook(db_, nullptr, nullptr);
  checkpointer_.reset();
  sqlite3_finalize(data_version_);
  sqlite3_close(reader_);
  sqlite3_close(db_);
}

base::Status Database::Write(const Work& work) {
  std::lock_guard<std::mutex> lock(mu_);
  Connection connection(db_);
  base::Status status = connection.Exec("BEGIN IMMEDIATE");
  if (!status.ok()) return status;
  status = work(connection);
  if (status.ok()) status = connection.Exec("COMMIT");
  if (!status.ok()) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  if (commits_) commits_->Moved();
  return status;
}

base::Status Database::Read(const Work& work) {
  std::lock_guard<std::mutex> lock(read_mu_);
  Connection connection(reader_);
  // A read transaction: every statement of `work` sees the same snapshot.
  base::Status status = connection.Exec("BEGIN");
  if (!status.ok()) return status;
  status = work(connection);
  sqlite3_exec(reader_, "COMMIT", nullptr, nullptr, nullptr);
  return status;
}

base::Status Database::Maintain(const std::function<base::Status(sqlite3*)>& work) {
  std::lock_guard<std::mutex> lock(mu_);
  return work(db_);
}

std::uint64_t Database::Generation() {
  if (commits_) return commits_->Read();
  std::lock_guard<std::mutex> lock(read_mu_);
  if (data_version_ == nullptr) sqlite3_prepare_v2(reader_, "PRAGMA data_version", -1, &data_version_, nullptr);
  // The reader changes nothing: every commit, the writer's too, is another
  // connection's and moves its data_version.
  // When it cannot be read, each call gives a number of its own, so that
  // nothing read before counts as current.
  std::uint64_t version = kUnread + ++unread_;
  if (data_version_ != nullptr && sqlite3_step(data_version_) == SQLITE_ROW) {
    version = static_cast<std::uint64_t>(sqlite3_column_int64(data_version_, 0));
  }
  sqlite3_reset(data_version_);
  return version;
}

}  // namespace velmora::store::sqlite
