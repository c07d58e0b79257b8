/*
 * Keeps a PostgreSQL database's schema at the version this program expects. SchemaVersion reads
 * the recorded version and treats a database without schema_version as version 0. Migrate takes a
 * transaction-scoped advisory lock, runs every migration from the recorded version up to the count
 * of migrations, and rewrites schema_version to a single row. CheckSchema only compares the two
 * versions and turns a mismatch into an instruction. Migrations supplies the list, and its length
 * is the current version.
 */
#include "store/postgresql/schema.h"

namespace velmora::store::postgresql {
namespace {

// The advisory lock that migrating processes take turns on.
constexpr std::int64_t kMigrationLock = 0x76656c6d6f726101;  // "velmora" 01

// The version recorded in the database; 0 when it has no schema_version.
base::Result<int> SchemaVersion(Connection& c) {
  // to_regclass yields NULL for a missing table instead of raising an error, so a fresh database
  // reads as version 0 and the transaction is not spoiled by a failed query.
  base::Result<Rows> table = c.Run("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!table.ok()) return table.error();
  if (!table->Bool(0, 0)) return 0;
  // With max and coalesce, a table that exists but holds no row reads as 0.
  base::Result<Rows> version = c.Run("SELECT coalesce(max(version), 0) FROM schema_version");
  if (!version.ok()) return version.error();
  return static_cast<int>(version->Int(0, 0));
}

// Callers pass unequal versions: Versions(1, 2) gives "database schema version 1 is older than
// this program's 2".
std::string Versions(int version, int current) {
  return "database schema version " + std::to_string(version) + " is " + (version < current ? "older" : "newer") +
         " than this program's " + std::to_string(current);
}

base::Error Newer(int version, int current) {
  return base::Error(Versions(version, current) + ": upgrade velmora-service");
}

}  // namespace

const std::vector<std::string>& Migrations() {
  // Each string is one script, run whole by Script, so it may hold many statements. Entry i takes
  // the database from version i to i + 1, and with one entry the current version is 1.
  static const std::vector<std::string> kMigrations = {
      // Version 1. Times are seconds since the Unix epoch; CIDs are in text
      // form except the blocks' keys, which are their byte form. The same
      // tables and columns as the SQLite store's, so that `copy` moves
      // every record as it stands; `seq` keeps the order in which rows
      // came where SQLite's rowid does.
      R"sql(
CREATE TABLE users (
  uid text PRIMARY KEY,
  email text NOT NULL UNIQUE,
  -- users are found by e-mail without regard to ASCII case
  email_key text GENERATED ALWAYS AS
    (translate(email, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) STORED,
  name text NOT NULL,
  created bigint NOT NULL,
  quota bigint  -- bytes; NULL: the service's default
);
CREATE INDEX users_by_email_key ON users(email_key);
CREATE TABLE tokens (
  hash bytea PRIMARY KEY,  -- SHA-256 of the token; the token itself is never kept
  seq bigint GENERATED ALWAYS AS IDENTITY,
  uid text NOT NULL REFERENCES users(uid),
  label text NOT NULL,
  created bigint NOT NULL,
  last_used bigint,
  UNIQUE (uid, label)
);
CREATE TABLE sites (
  id text PRIMARY KEY,
  name text NOT NULL UNIQUE,
  owner text NOT NULL REFERENCES users(uid),
  root text NOT NULL DEFAULT '',
  project text NOT NULL DEFAULT '',  -- the project record of the last deploy, as JSON
  created bigint NOT NULL,
  changed bigint NOT NULL  -- the time of the latest history entry
);
CREATE INDEX sites_by_owner ON sites(owner);
CREATE TABLE upload_requests (
  id text PRIMARY KEY,
  uid text NOT NULL REFERENCES users(uid),
  name text NOT NULL,
  root text NOT NULL,
  created bigint NOT NULL,
  last_part bigint,  -- NULL before the first part
  committed boolean NOT NULL DEFAULT false
);
CREATE INDEX upload_requests_by_user ON upload_requests(uid);
CREATE TABLE pins (
  request text PRIMARY KEY REFERENCES upload_requests(id),
  seq bigint GENERATED ALWAYS AS IDENTITY,
  uid text NOT NULL REFERENCES users(uid),
  name text NOT NULL,
  root text NOT NULL,
  time bigint NOT NULL,
  adopted boolean NOT NULL DEFAULT false  -- held by site histories, not its user
);
CREATE INDEX pins_by_user_root ON pins(uid, root);
CREATE INDEX pins_by_root ON pins(root);
CREATE TABLE deploys (
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  site text NOT NULL REFERENCES sites(id),
  root text NOT NULL,
  project text NOT NULL,
  time bigint NOT NULL,
  uid text,  -- who deployed; NULL for an operator's rollback
  pin text,  -- the pin (its request id) this entry holds
  rollback boolean NOT NULL DEFAULT false
);
CREATE INDEX deploys_by_site ON deploys(site, seq);
CREATE INDEX deploys_by_pin ON deploys(pin);
-- The host names sites are served on besides their own names under the
-- site domain.
CREATE TABLE site_domains (
  host text PRIMARY KEY,  -- lower case, no port, no final dot
  site text NOT NULL REFERENCES sites(id)
);
CREATE INDEX site_domains_by_site ON site_domains(site);
-- Leaves are mostly random bytes: kept out of line, never compressed.
CREATE TABLE blocks (
  cid bytea PRIMARY KEY,
  data bytea NOT NULL
);
ALTER TABLE blocks ALTER COLUMN data SET STORAGE EXTERNAL;
-- The blocks each upload request not yet committed uploaded.
CREATE TABLE request_blocks (
  request text NOT NULL REFERENCES upload_requests(id),
  cid bytea NOT NULL,
  PRIMARY KEY (request, cid)
);
CREATE INDEX request_blocks_by_cid ON request_blocks(cid);
CREATE TABLE pin_blocks (  -- the blocks each committed pin's DAG reaches
  pin text NOT NULL REFERENCES pins(request),
  cid bytea NOT NULL,
  PRIMARY KEY (pin, cid)
);
CREATE INDEX pin_blocks_by_cid ON pin_blocks(cid);
)sql",
  };
  return kMigrations;
}

// The lock is taken first, and the server lets it go when the transaction ends. A second process
// started at the same moment waits on it until the first commits, then reads the new version and
// returns with from equal to to.
base::Result<Migrated> Migrate(Connection& c, const std::vector<std::string>& migrations) {
  const int current = static_cast<int>(migrations.size());
  Migrated migrated;
  base::Status status = Transaction(c, [&](Connection& t) -> base::Status {
    base::Status locked = t.Exec("SELECT pg_advisory_xact_lock($1)", {Param::Int(kMigrationLock)});
    if (!locked.ok()) return locked;
    base::Result<int> version = SchemaVersion(t);
    if (!version.ok()) return version.error();
    // A newer database is refused before anything is changed, so it is left as it is.
    if (*version > current) return Newer(*version, current);
    migrated = {*version, current};
    if (*version == current) return base::OkStatus();
    // A version-0 database has no schema_version yet, and IF NOT EXISTS also covers one whose
    // table exists but is empty.
    base::Status done = t.Script("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
    // Only the missing migrations run: at version 1 with 2 migrations, only migrations[1] runs.
    // The loop stops at the first failure, and that status ends the callback before the version is
    // written.
    for (int v = *version; done.ok() && v < current; ++v) done = t.Script(migrations[v]);
    // The old rows are deleted before the insert, so a successful run leaves exactly one row
    // holding current.
    if (done.ok()) done = t.Exec("DELETE FROM schema_version");
    if (done.ok()) done = t.Exec("INSERT INTO schema_version (version) VALUES ($1)", {Param::Int(current)});
    return done;
  });
  if (!status.ok()) return status.error();
  return migrated;
}

// Reads without the lock or a transaction, and changes nothing. Equality is tested first, so an
// empty list of migrations on a database with no schema reads as ok; only after that does version
// 0 mean the schema is missing.
base::Status CheckSchema(Connection& c, const std::vector<std::string>& migrations) {
  const int current = static_cast<int>(migrations.size());
  base::Result<int> version = SchemaVersion(c);
  if (!version.ok()) return version.error();
  if (*version == current) return base::OkStatus();
  if (*version == 0) return base::Error("database schema missing: run velmora-service migrate");
  if (*version > current) return Newer(*version, current);
  return base::Error(Versions(*version, current) + ": run velmora-service migrate");
}

}  // namespace velmora::store::postgresql
