/*
 * Opens the SQLite store. Open obtains the Database first and wraps it only on success. The
 * constructor records the file's device and inode as they are at opening.
 */
#include "store/sqlite/sqlite_store.h"

#include <sys/stat.h>

namespace velmora::store::sqlite {

SqliteStore::SqliteStore(std::unique_ptr<Database> db, std::filesystem::path file)
    : db_(std::move(db)), file_(std::move(file)) {
  struct stat st {};
  // When stat fails, device_ and inode_ keep their zero defaults.
  if (::stat(file_.c_str(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

base::Result<std::unique_ptr<SqliteStore>> SqliteStore::Open(const std::filesystem::path& file) {
  base::Result<std::unique_ptr<Database>> db = Database::Open(file);
  if (!db.ok()) return db.error();
  return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(*db), file));
}

}  // namespace velmora::store::sqlite
