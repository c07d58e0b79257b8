// A consistent copy of the database through SQLite's online backup.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/secrets.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

base::Error BackupError(const std::string& cause) { return base::Error("backup: " + cause); }

base::Error SystemError(const std::string& what) { return BackupError(what + ": " + std::strerror(errno)); }

// Copies every page of `source` into a new database file at `copy`, in one
// read transaction of the source: writers go on meanwhile (the log keeps
// their changes), and the copy is the state at its start.
base::Status CopyPages(sqlite3* source, const std::filesystem::path& copy) {
  sqlite3* target = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    base::Error error = BackupError(sqlite3_errmsg(target));
    sqlite3_close(target);
    return error;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  int rc = backup == nullptr ? sqlite3_errcode(target) : sqlite3_backup_step(backup, -1);
  if (backup != nullptr) sqlite3_backup_finish(backup);
  base::Status status = rc == SQLITE_DONE ? base::OkStatus() : base::Status(BackupError(sqlite3_errstr(rc)));
  if (sqlite3_close(target) != SQLITE_OK && status.ok()) status = BackupError("cannot close the copy");
  return status;
}

}  // namespace

base::Status SqliteStore::Backup(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return BackupError(file.string() + " is a directory");
  if (std::filesystem::equivalent(file, file_, ec)) return BackupError(file.string() + " is the database itself");
  // The copy is made beside its place, readable by its owner only, and
  // takes the place whole once it is complete and on disk.
  const std::filesystem::path partial =
      file.parent_path() / ("." + file.filename().string() + ".partial-" + RandomLetters(8));
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return SystemError("cannot write " + file.string());
  ::close(fd);
  base::Status status = db_->Maintain([&](sqlite3* source) { return CopyPages(source, partial); });
  if (status.ok()) {
    const int copy = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy < 0 || ::fsync(copy) != 0) status = SystemError("cannot write " + file.string());
    if (copy >= 0) ::close(copy);
  }
  if (status.ok() && ::rename(partial.c_str(), file.c_str()) != 0) status = SystemError("cannot write " + file.string());
  if (!status.ok()) ::unlink(partial.c_str());
  return status;
}

}  // namespace velmora::store::sqlite
