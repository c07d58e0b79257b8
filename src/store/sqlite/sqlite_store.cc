#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {

base::Result<std::unique_ptr<SqliteStore>> SqliteStore::Open(const std::filesystem::path& file) {
  base::Result<std::unique_ptr<Database>> db = Database::Open(file);
  if (!db.ok()) return db.error();
  return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(*db)));
}

}  // namespace velmora::store::sqlite
