// Reading blocks, and the store as a whole: its figures, its health and its check.
#include <sys/stat.h>

#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {

base::Result<std::string> SqliteStore::Get(const ipfs::Cid& cid) const {
  std::optional<std::string> found;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT data FROM blocks WHERE cid = ?");
    if (!query.ok()) return query.error();
    // Every matching row overwrites `found`, so it stays empty only when no block has this CID.
    return query->Blob(1, cid.bytes()).Each([&](const Statement& row) { found = row.BlobAt(0); });
  });
  if (!status.ok()) return status.error();
  if (!found) return base::Error(kNotFound);
  return std::move(*found);
}

base::Result<bool> SqliteStore::IsReached(const ipfs::Cid& cid) {
  bool reached = false;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    // A block counts as reached only if it is held by a request that has been committed. Holds by
    // uncommitted uploads don't count, and LIMIT 1 stops at the first qualifying hold.
    base::Result<Statement> query =
        c.Prepare("SELECT 1 FROM held_blocks JOIN upload_requests ON upload_requests.id = held_blocks.request "
                  "WHERE held_blocks.cid = ? AND upload_requests.committed = 1 LIMIT 1");
    if (!query.ok()) return query.error();
    base::Result<bool> row = query->Blob(1, cid.bytes()).Step();
    if (!row.ok()) return row.error();
    reached = *row;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return reached;
}

base::Status SqliteStore::Ping() {
  struct stat st {};
  // The recorded device and inode identify the file that was opened. A failed stat, or a different
  // file now at the same path, is reported before any query runs.
  if (::stat(file_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    return base::Error("database: " + file_.string() + " is no longer the file this process opened");
  }
  // A query against schema_version shows that the database still answers reads.
  return db_->Read([](Connection& c) -> base::Status {
    base::Result<Statement> query = c.Prepare("SELECT version FROM schema_version");
    if (!query.ok()) return query.error();
    return query->Run();
  });
}

base::Result<StoreStats> SqliteStore::Stats() {
  StoreStats stats;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    // length() of a blob reads its size from the record's header, not its bytes.
    base::Result<Statement> query = c.Prepare(
        "SELECT count(*), coalesce(sum(length(data)), 0), "
        "(SELECT count(*) FROM upload_requests WHERE committed = 0) FROM blocks");
    if (!query.ok()) return query.error();
    return query->Each([&](const Statement& row) { stats = {row.IntAt(0), row.IntAt(1), row.IntAt(2)}; });
  });
  if (!status.ok()) return status.error();
  return stats;
}

base::Result<std::vector<std::string>> SqliteStore::Check() {
  std::vector<std::string> problems;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> integrity = c.Prepare("PRAGMA integrity_check");
    if (!integrity.ok()) return integrity.error();
    base::Status checked = integrity->Each([&](const Statement& row) {
      // A sound database gives a single "ok" row. Any other row is a problem and is kept, prefixed
      // with "database: ".
      if (row.TextAt(0) != "ok") problems.push_back("database: " + row.TextAt(0));
    });
    if (!checked.ok()) return checked;
    std::vector<std::pair<std::string, std::string>> pins;  // request id, root
    base::Result<Statement> query = c.Prepare("SELECT request, root FROM pins ORDER BY rowid");
    if (!query.ok()) return query.error();
    // Every pin is read into memory first, and each root is walked afterwards within the same
    // read.
    checked = query->Each([&](const Statement& row) { pins.emplace_back(row.TextAt(0), row.TextAt(1)); });
    if (!checked.ok()) return checked;
    for (const auto& [request, root_text] : pins) {
      base::Result<ipfs::Cid> root = ipfs::Cid::FromString(root_text);
      // A root that does not parse as a CID is reported, and that pin is skipped without being
      // walked.
      if (!root.ok()) {
        problems.push_back("pin " + request + ": root " + root_text + " is not a CID");
        continue;
      }
      base::Result<Walked> walked = WalkDag(*root, StoredBlockLookup(c));
      if (!walked.ok()) {
        problems.push_back("pin " + request + ": " + walked.error().message());
      } else if (walked->missing) {
        problems.push_back("pin " + request + ": block " + walked->missing->String() + " is missing");
      }
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  // An empty list means neither the integrity check nor any pin's walk found a problem.
  return problems;
}

}  // namespace velmora::store::sqlite
