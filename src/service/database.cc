/*
 * Resolves the command line's --data and --database into a Database and opens the store it names.
 * SQLite is used unless --database is given, which then goes through libpq's connection-string
 * check; OpenStore then opens either the data directory or a PostgreSQL store with the StoreUse
 * limits.
 */
#include "service/database.h"

#include "service/data_dir.h"
#include "store/postgresql/database_address.h"
#include "store/postgresql/postgresql_store.h"

namespace velmora::service {

base::Result<Database> DatabaseOf(const CommandLine& line) {
  Database database;
  if (line.flags.count("database") == 0) {
    base::Result<std::filesystem::path> dir =
        line.flags.count("data") ? std::filesystem::path(line.Flag("data")) : DefaultDataDir();
    if (!dir.ok()) return dir.error();
    database.data_dir = *dir;
    return database;
  }
  // Checked only once --database is present; --data alone took the branch above.
  if (line.flags.count("data") != 0) {
    return base::Error("--data and --database: give one (--data for SQLite, --database for PostgreSQL)");
  }
  base::Result<std::string> conninfo = store::postgresql::ConnectionString(line.Flag("database"));
  if (!conninfo.ok()) return conninfo.error();
  database.postgresql = true;
  database.conninfo = *conninfo;
  return database;
}

base::Result<std::unique_ptr<store::Store>> OpenStore(const Database& database, const StoreUse& use) {
  // StoreUse is ignored for SQLite; its connection count and serving mode only reach the
  // PostgreSQL store.
  if (!database.postgresql) return OpenDataDir(database.data_dir);
  base::Result<std::unique_ptr<store::postgresql::PostgresStore>> store =
      store::postgresql::PostgresStore::Open(database.conninfo, {use.connections, use.serving});
  if (!store.ok()) return store.error();
  return std::unique_ptr<store::Store>(std::move(*store));
}

}  // namespace velmora::service
