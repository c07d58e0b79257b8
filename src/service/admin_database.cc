// The commands on a PostgreSQL database as a whole: making or upgrading its
// schema, and filling it with a data directory's records.
#include <iostream>

#include "service/admin_commands.h"
#include "service/admin_text.h"
#include "service/data_dir.h"
#include "store/postgresql/database_address.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/schema.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::service {
namespace {

// Brings the schema of the database of `conninfo` to this program's version.
base::Result<store::postgresql::Migrated> MigrateSchema(const std::string& conninfo) {
  // The migration opens its own connection; a failure to open is returned as it is.
  base::Result<std::unique_ptr<store::postgresql::Connection>> c = store::postgresql::Connection::Open(conninfo);
  if (!c.ok()) return c.error();
  return store::postgresql::Migrate(**c);
}

// What `copy` moved.
struct Counts {
  // Tokens, domains, requests and holds pass through uncounted.
  std::int64_t users = 0, sites = 0, deploys = 0, pins = 0, blocks = 0, bytes = 0;
};

// Counts what passes on to `sink`, for the summary of `copy`.
class CountingSink final : public store::RecordSink {
 public:
  // Holds `sink` by reference, so the wrapped sink must outlive it; in Copy both live only within
  // Import's callback.
  explicit CountingSink(store::RecordSink& sink) : sink_(sink) {}

  base::Status Users(const std::vector<store::UserRecord>& rows) override {
    // Counted before forwarding, so the rows of a batch the sink refuses are counted as well.
    counts.users += static_cast<std::int64_t>(rows.size());
    return sink_.Users(rows);
  }
  base::Status Tokens(const std::vector<store::TokenRecord>& rows) override { return sink_.Tokens(rows); }
  base::Status Sites(const std::vector<store::SiteRecord>& rows) override {
    counts.sites += static_cast<std::int64_t>(rows.size());
    return sink_.Sites(rows);
  }
  base::Status Domains(const std::vector<store::DomainRecord>& rows) override { return sink_.Domains(rows); }
  base::Status Requests(const std::vector<store::RequestRecord>& rows) override { return sink_.Requests(rows); }
  base::Status Pins(const std::vector<store::PinRecord>& rows) override {
    counts.pins += static_cast<std::int64_t>(rows.size());
    return sink_.Pins(rows);
  }
  base::Status Deploys(const std::vector<store::DeployRecord>& rows) override {
    counts.deploys += static_cast<std::int64_t>(rows.size());
    return sink_.Deploys(rows);
  }
  base::Status Blocks(const std::vector<store::BlockRecord>& rows) override {
    counts.blocks += static_cast<std::int64_t>(rows.size());
    // Bytes are the sum of each block's data size: blocks of 100 and 50 bytes add 150.
    for (const store::BlockRecord& row : rows) counts.bytes += static_cast<std::int64_t>(row.data.size());
    return sink_.Blocks(rows);
  }
  base::Status PinBlocks(const std::vector<store::HoldRecord>& rows) override { return sink_.PinBlocks(rows); }
  base::Status RequestBlocks(const std::vector<store::HoldRecord>& rows) override {
    return sink_.RequestBlocks(rows);
  }

  Counts counts;

 private:
  store::RecordSink& sink_;
};

}  // namespace

void Migrate(const Database& database, const CommandLine&) {
  // SQLite migrates when it is opened, so only a PostgreSQL database is accepted here.
  if (!database.postgresql) {
    Exit(base::Error("migrate is for a PostgreSQL database (--database): SQLite's migrates when it is opened"));
  }
  const store::postgresql::Migrated migrated = OrExit(MigrateSchema(database.conninfo));
  // Equal versions mean the schema was left as it was.
  if (migrated.from == migrated.to) {
    std::cout << "the database schema is at version " << migrated.to << " already\n";
  } else {
    std::cout << "migrated the database schema from version " << migrated.from << " to " << migrated.to << "\n";
  }
}

void Copy(const Database& database, const CommandLine& line) {
  // The source is always the SQLite file of the data directory; the target comes only from --to.
  if (database.postgresql) Exit(base::Error("copy reads a data directory (--data), not --database"));
  if (line.flags.count("to") == 0) Exit(base::Error("copy needs --to postgresql://…"));
  const std::string conninfo = OrExit(store::postgresql::ConnectionString(line.Flag("to")));
  const std::filesystem::path file = database.data_dir / "velmora.db";
  std::error_code ec;
  // An error from is_regular_file is reported through `ec`, not thrown, and is treated like a
  // missing file.
  if (!std::filesystem::is_regular_file(file, ec)) {
    Exit(base::Error("nothing to copy: no database in " + database.data_dir.string()));
  }
  std::unique_ptr<store::sqlite::SqliteStore> from = OrExit(store::sqlite::SqliteStore::Open(file));
  // The target's schema is made or upgraded before the store opens it, so Import writes into
  // tables of the current version.
  OrExit(MigrateSchema(conninfo));
  std::unique_ptr<store::postgresql::PostgresStore> to = OrExit(store::postgresql::PostgresStore::Open(conninfo, {}));
  Counts copied;
  // Import calls the callback with its own sink, and Export pushes every record through the
  // counter into it.
  OrExit(to->Import([&](store::RecordSink& sink) {
    CountingSink counting(sink);
    base::Status status = from->Export(counting);
    // The counts are copied out before the callback returns, because `counting` ends with it. On a
    // failed export OrExit exits, so no summary is printed.
    copied = counting.counts;
    return status;
  }));
  std::cout << "copied " << copied.users << " users, " << copied.sites << " sites with " << copied.deploys
            << " history entries, " << copied.pins << " pins and " << copied.blocks << " blocks (" << copied.bytes
            << " bytes)\n";
}

}  // namespace velmora::service
