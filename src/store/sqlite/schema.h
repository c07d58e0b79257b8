// The database's schema: its version in the table schema_version and the
// migrations that bring a database of any earlier version to the current one.
#ifndef VELMORA_STORE_SQLITE_SCHEMA_H_
#define VELMORA_STORE_SQLITE_SCHEMA_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "store/sqlite/database.h"

namespace velmora::store::sqlite {

// Migration i (from 0) takes a database of version i to version i + 1: its
// SQL, then, when set, `after` for what SQL cannot do. A new database is
// version 0. Released migrations never change.
struct Migration {
  std::string sql;
  base::Status (*after)(Connection& c);
};
const std::vector<Migration>& Migrations();

inline int CurrentVersion() { return static_cast<int>(Migrations().size()); }

// Runs, inside the caller's write transaction, the migrations the database
// lacks and records the new version.
base::Status Migrate(Connection& c);

// The version recorded in the database, 0 when none is.
base::Result<int> SchemaVersion(Connection& c);

}  // namespace velmora::store::sqlite

#endif  // VELMORA_STORE_SQLITE_SCHEMA_H_
