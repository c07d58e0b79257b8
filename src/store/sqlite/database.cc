#include "store/sqlite/database.h"

#include <sqlite3.h>

#include "store/sqlite/schema.h"

namespace velmora::store::sqlite {

base::Error DatabaseError(sqlite3* db) { return base::Error(std::string("database: ") + sqlite3_errmsg(db)); }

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

base::Result<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    base::Error error = db != nullptr ? DatabaseError(db) : base::Error("database: out of memory");
    sqlite3_close(db);
    return error;
  }
  std::unique_ptr<Database> database(new Database(db));
  sqlite3_busy_timeout(db, 10000);
  Connection connection(db);
  // WAL: readers do not wait for the writer, and a crash mid-write leaves the
  // last committed state. NORMAL sync is durable across a process crash.
  // Blocks are up to 1 MiB (most are 256 KiB leaves): large pages keep
  // their overflow chains short. The page size takes effect on a new file only.
  base::Status status = connection.Exec(
      "PRAGMA page_size=65536; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  if (!status.ok()) return status.error();
  status = database->Write([](Connection& c) { return Migrate(c); });
  if (!status.ok()) return status.error();
  return database;
}

Database::~Database() { sqlite3_close(db_); }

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
  commits_.fetch_add(1, std::memory_order_release);
  return status;
}

base::Status Database::Read(const Work& work) {
  std::lock_guard<std::mutex> lock(mu_);
  Connection connection(db_);
  // A read transaction: every statement of `work` sees the same snapshot.
  base::Status status = connection.Exec("BEGIN");
  if (!status.ok()) return status;
  status = work(connection);
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  return status;
}

}  // namespace velmora::store::sqlite
