// The two forms of the --database setting that name a PostgreSQL database.
#ifndef VELMORA_STORE_POSTGRESQL_DATABASE_ADDRESS_H_
#define VELMORA_STORE_POSTGRESQL_DATABASE_ADDRESS_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::store::postgresql {

inline constexpr const char* kBadAddress =
    "invalid --database: want postgresql://USER@HOST:PORT/DATABASE?OPTIONS, or postgresql: for the PG* environment "
    "variables";

// The libpq connection string that a --database value names:
//   "postgresql://…" (or libpq's other spelling, "postgres://…"): the URI
//     itself, as libpq reads it: host, port, database, user, password, and
//     the TLS settings (sslmode, sslrootcert, …) in its query;
//   "postgresql:" alone: "", which leaves everything to libpq's defaults
//     and the PG* environment variables (PGHOST, PGPORT, PGDATABASE,
//     PGUSER, PGPASSWORD or ~/.pgpass, PGSSLMODE, …).
// Fails with kBadAddress for any other value, and with "invalid --database:
// <libpq's reason>" for a URI that libpq cannot read.
base::Result<std::string> ConnectionString(std::string_view database);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_DATABASE_ADDRESS_H_
