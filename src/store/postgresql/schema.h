// The schema of a PostgreSQL database: its version in the table
// schema_version and the migrations that bring a database of any earlier
// version to the current one. Unlike SQLite's file, which every start
// upgrades, a shared database is upgraded on purpose (velmora-service
// migrate) and a service refuses to run on any other version than its own.
#ifndef VELMORA_STORE_POSTGRESQL_SCHEMA_H_
#define VELMORA_STORE_POSTGRESQL_SCHEMA_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "store/postgresql/connection.h"

namespace velmora::store::postgresql {

// Migration i (from 0) takes a database of version i to version i + 1; an
// empty database is version 0. Released migrations never change.
const std::vector<std::string>& Migrations();

struct Migrated {
  int from = 0;
  int to = 0;
};

// Brings the database to the version of `migrations` (their count) in one
// transaction, one migrating process at a time (others wait for it, then
// find nothing to do). Fails, changing nothing, on a database newer than
// that.
base::Result<Migrated> Migrate(Connection& c, const std::vector<std::string>& migrations = Migrations());

// Ok when the database is at the version of `migrations`; otherwise says
// what to do: "database schema missing: run velmora-service migrate",
// "database schema version N is older than this program's M: run
// velmora-service migrate", "database schema version N is newer than this
// program's M: upgrade velmora-service".
base::Status CheckSchema(Connection& c, const std::vector<std::string>& migrations = Migrations());

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_SCHEMA_H_
