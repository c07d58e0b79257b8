#include "store/sqlite/schema.h"

#include <utility>

#include "store/sqlite/lookups.h"

namespace velmora::store::sqlite {
namespace {

// Records, for every pin, the blocks its DAG reaches: pins committed before
// version 2 had no such record. A pin whose DAG is damaged keeps what can be
// reached of it (`check` names what is wrong) rather than stopping the upgrade.
base::Status RecordPinBlocks(Connection& c) {
  std::vector<std::pair<std::string, std::string>> pins;  // request id, root
  base::Result<Statement> query = c.Prepare("SELECT request, root FROM pins");
  if (!query.ok()) return query.error();
  base::Status status = query->Each([&](const Statement& row) { pins.emplace_back(row.TextAt(0), row.TextAt(1)); });
  if (!status.ok()) return status;
  base::Result<Statement> insert = c.Prepare("INSERT OR IGNORE INTO pin_blocks (pin, cid) VALUES (?, ?)");
  if (!insert.ok()) return insert.error();
  for (const auto& [request, root_text] : pins) {
    base::Result<ipfs::Cid> root = ipfs::Cid::FromString(root_text);
    if (!root.ok()) continue;
    base::Result<Walked> walked = WalkDag(*root, StoredBlockLookup(c));
    if (!walked.ok()) continue;
    for (const ipfs::Cid& cid : walked->reached) {
      insert->Reset();
      status = insert->Text(1, request).Blob(2, cid.bytes()).Run();
      if (!status.ok()) return status;
    }
  }
  return base::OkStatus();
}

}  // namespace

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> kMigrations = {
      // Version 1. Times are seconds since the Unix epoch; CIDs are in text
      // form except the blocks' keys, which are their byte form.
      {R"sql(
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
       nullptr},
      // Version 2: token labels and use, quotas, the history's authors and
      // pins, which blocks each live upload request and each committed pin
      // hold. Existing tokens get the labels new ones would have had; each
      // deploy holds its user's newest pin of its root made before it.
      {R"sql(
ALTER TABLE users ADD COLUMN quota INTEGER;  -- bytes; NULL: the service's default
CREATE INDEX users_by_email_nocase ON users(email COLLATE NOCASE);

ALTER TABLE tokens ADD COLUMN label TEXT NOT NULL DEFAULT '';
ALTER TABLE tokens ADD COLUMN last_used INTEGER;
UPDATE tokens SET label = labelled.label FROM (
  SELECT hash, strftime('%Y-%m-%d', created, 'unixepoch') || '-' ||
      row_number() OVER (PARTITION BY uid, strftime('%Y-%m-%d', created, 'unixepoch') ORDER BY created, rowid)
      AS label
  FROM tokens) AS labelled
WHERE tokens.hash = labelled.hash;
CREATE UNIQUE INDEX tokens_by_user_label ON tokens(uid, label);

ALTER TABLE sites ADD COLUMN changed INTEGER NOT NULL DEFAULT 0;  -- the time of the latest history entry
UPDATE sites SET changed = coalesce((SELECT max(time) FROM deploys WHERE deploys.site = sites.id), created);
CREATE INDEX sites_by_owner ON sites(owner);

ALTER TABLE deploys ADD COLUMN uid TEXT;  -- who deployed; NULL for an operator's rollback
ALTER TABLE deploys ADD COLUMN pin TEXT;  -- the pin (its request id) this entry holds
ALTER TABLE deploys ADD COLUMN rollback INTEGER NOT NULL DEFAULT 0;
UPDATE deploys SET uid = (SELECT owner FROM sites WHERE sites.id = deploys.site);
UPDATE deploys SET pin = coalesce(
  (SELECT request FROM pins WHERE pins.uid = deploys.uid AND pins.root = deploys.root AND pins.time <= deploys.time
   ORDER BY pins.time DESC, pins.rowid DESC LIMIT 1),
  (SELECT request FROM pins WHERE pins.uid = deploys.uid AND pins.root = deploys.root
   ORDER BY pins.time DESC, pins.rowid DESC LIMIT 1));
CREATE INDEX deploys_by_pin ON deploys(pin);

ALTER TABLE pins ADD COLUMN adopted INTEGER NOT NULL DEFAULT 0;  -- held by site histories, not its user
UPDATE pins SET adopted = 1 WHERE request IN (SELECT pin FROM deploys WHERE pin IS NOT NULL);
CREATE INDEX pins_by_root ON pins(root);

ALTER TABLE upload_requests ADD COLUMN last_part INTEGER;  -- NULL before the first part
ALTER TABLE upload_requests ADD COLUMN committed INTEGER NOT NULL DEFAULT 0;
UPDATE upload_requests SET committed = 1 WHERE id IN (SELECT request FROM pins);
CREATE INDEX upload_requests_by_user ON upload_requests(uid);

-- The blocks each upload request not yet committed uploaded: rows live only
-- while their upload does, so the few lookups by request scan them, and
-- every part pays for one index, not two.
CREATE TABLE request_blocks (
  cid BLOB NOT NULL,
  request TEXT NOT NULL REFERENCES upload_requests(id),
  PRIMARY KEY (cid, request)
) WITHOUT ROWID;
CREATE TABLE pin_blocks (  -- the blocks each committed pin's DAG reaches
  pin TEXT NOT NULL REFERENCES pins(request),
  cid BLOB NOT NULL,
  PRIMARY KEY (pin, cid)
) WITHOUT ROWID;
CREATE INDEX pin_blocks_by_cid ON pin_blocks(cid);
)sql",
       RecordPinBlocks},
      // Version 3: the host names sites are served on besides their own
      // names under the site domain.
      {R"sql(
CREATE TABLE site_domains (
  host TEXT PRIMARY KEY,  -- lower case, no port, no final dot
  site TEXT NOT NULL REFERENCES sites(id)
);
CREATE INDEX site_domains_by_site ON site_domains(site);
)sql",
       nullptr},
      // Version 4: one table of the blocks each upload request holds, so
      // that a commit turns what its request uploaded into what its pin
      // reaches in place, touching only the rows that differ.
      {R"sql(
CREATE TABLE held_blocks (  -- not yet committed: the blocks it uploaded; committed: those its pin's DAG reaches
  request TEXT NOT NULL REFERENCES upload_requests(id),
  cid BLOB NOT NULL,
  PRIMARY KEY (request, cid)
) WITHOUT ROWID;
INSERT INTO held_blocks (request, cid) SELECT pin, cid FROM pin_blocks ORDER BY pin, cid;
INSERT OR IGNORE INTO held_blocks (request, cid) SELECT request, cid FROM request_blocks ORDER BY request, cid;
CREATE INDEX held_blocks_by_cid ON held_blocks(cid);
DROP TABLE pin_blocks;
DROP TABLE request_blocks;
)sql",
       nullptr},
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
    const Migration& migration = Migrations()[v];
    base::Status status = c.Exec(migration.sql);
    if (status.ok() && migration.after != nullptr) status = migration.after(c);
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
