// Where velmora-service keeps its records: the SQLite database of a data
// directory (the default, nothing to set up), or a PostgreSQL database named
// by --database, which several service processes on several machines share.
#ifndef VELMORA_SERVICE_DATABASE_H_
#define VELMORA_SERVICE_DATABASE_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "service/command_line.h"
#include "store/store.h"

namespace velmora::service {

struct Database {
  bool postgresql = false;
  std::string conninfo;            // PostgreSQL: libpq's connection string ("": the PG* variables)
  std::filesystem::path data_dir;  // SQLite: the data directory
};

// The database that the command line names: PostgreSQL's for --database
// ("postgresql://…", "postgres://…" or "postgresql:"), else the data
// directory of --data (DefaultDataDir without it). Fails on a --database
// that names no PostgreSQL database, and on both flags at once.
base::Result<Database> DatabaseOf(const CommandLine& line);

// How a command uses the store.
struct StoreUse {
  std::size_t connections = 2;  // PostgreSQL: at most this many at once
  bool serving = false;         // PostgreSQL: follows other processes' changes
};

// Opens the store: in the data directory as OpenDataDir does, or over the
// PostgreSQL database, whose schema must be this program's (else the
// error says to run `migrate` or to upgrade).
base::Result<std::unique_ptr<store::Store>> OpenStore(const Database& database, const StoreUse& use);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_DATABASE_H_
