#include "store/sqlite/schema.h"

namespace velmora::store::sqlite {

const std::vector<std::string>& Migrations() {
  static const std::vector<std::string> kMigrations = {
      // Version 1. Times are seconds since the Unix epoch; CIDs are in text
      // form except the blocks' keys, which are their byte form.
      R"sql(
CREATE TABLE users (
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE TABLE tokens (
  hash BLOB PRIMARY KEY,  -- SHA-256 of the token; the token itself is never kept
  uid TEXT NOT NULL REFERENCES users(uid),
  created INTEGER NOT NULL
);
CREATE TABLE sites (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  owner TEXT NOT NULL REFERENCES users(uid),
  root TEXT NOT NULL DEFAULT '',
  project TEXT NOT NULL DEFAULT '',  -- the project record of the last deploy, as JSON
  created INTEGER NOT NULL
);
CREATE TABLE deploys (
  seq INTEGER PRIMARY KEY,
  site TEXT NOT NULL REFERENCES sites(id),
  root TEXT NOT NULL,
  project TEXT NOT NULL,
  time INTEGER NOT NULL
);
CREATE INDEX deploys_by_site ON deploys(site);
CREATE TABLE upload_requests (
  id TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES users(uid),
  name TEXT NOT NULL,
  root TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE TABLE pins (
  request TEXT PRIMARY KEY REFERENCES upload_requests(id),
  uid TEXT NOT NULL REFERENCES users(uid),
  name TEXT NOT NULL,
  root TEXT NOT NULL,
  time INTEGER NOT NULL
);
CREATE INDEX pins_by_user_root ON pins(uid, root);
CREATE TABLE blocks (
  cid BLOB PRIMARY KEY,
  data BLOB NOT NULL
);
)sql",
  };
  return kMigrations;
}

base::Result<int> SchemaVersion(Connection& c) {
  base::Status status = c.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  if (!status.ok()) return status.error();
  base::Result<Statement> query = c.Prepare("SELECT max(version) FROM schema_version");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Step();
  if (!row.ok()) return row.error();
  return *row ? static_cast<int>(query->IntAt(0)) : 0;
}

base::Status Migrate(Connection& c) {
  base::Result<int> version = SchemaVersion(c);
  if (!version.ok()) return version.error();
  if (*version > CurrentVersion()) {
    return base::Error("database version " + std::to_string(*version) + " is newer than this program");
  }
  for (int v = *version; v < CurrentVersion(); ++v) {
    base::Status status = c.Exec(Migrations()[v]);
    if (!status.ok()) return status;
  }
  if (*version == CurrentVersion()) return base::OkStatus();
  base::Status status = c.Exec("DELETE FROM schema_version");
  if (!status.ok()) return status;
  base::Result<Statement> set = c.Prepare("INSERT INTO schema_version (version) VALUES (?)");
  if (!set.ok()) return set.error();
  return set->Int(1, CurrentVersion()).Run();
}

}  // namespace velmora::store::sqlite
