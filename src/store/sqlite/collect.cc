// The collector's steps: trimming histories, expiring uploads, deleting
// blocks nobody holds and giving their space back to the file system.
#include <sqlite3.h>

#include <algorithm>

#include "store/sqlite/history.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// The value of a pragma that answers one number.
base::Result<std::int64_t> PragmaValue(Connection& c, const std::string& pragma) {
  base::Result<Statement> query = c.Prepare("PRAGMA " + pragma);
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Step();
  if (!row.ok()) return row.error();
  return *row ? query->IntAt(0) : 0;
}

}  // namespace

base::Result<Trimmed> SqliteStore::TrimHistories(int keep) {
  Trimmed total;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    std::vector<std::string> sites;
    // Only sites with more than `keep` deploys need trimming. With keep 3, a site with 5 deploys
    // is trimmed and one with 3 is left alone.
    base::Result<Statement> query = c.Prepare("SELECT site FROM deploys GROUP BY site HAVING count(*) > ?");
    if (!query.ok()) return query.error();
    base::Status listed = query->Int(1, keep).Each([&](const Statement& row) { sites.push_back(row.TextAt(0)); });
    if (!listed.ok()) return listed;
    for (const std::string& site : sites) {
      base::Result<Trimmed> trimmed = TrimSite(c, site, keep);
      if (!trimmed.ok()) return trimmed.error();
      // Every site's trimmed entries and pins are summed into one total for the whole write.
      total.entries += trimmed->entries;
      total.pins += trimmed->pins;
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return total;
}

base::Result<std::int64_t> SqliteStore::ExpireRequests(std::int64_t before) {
  std::int64_t expired = 0;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    const char* kStale = "SELECT id FROM upload_requests WHERE committed = 0 AND coalesce(last_part, created) < ?";
    // Held blocks go first, while the stale requests they point to still exist for the subquery to
    // find. Both statements use the same cutoff: last_part, or created for a request that has
    // received no part.
    for (const std::string& sql : {std::string("DELETE FROM held_blocks WHERE request IN (") + kStale + ")",
                                  std::string("DELETE FROM upload_requests WHERE id IN (") + kStale + ")"}) {
      base::Result<Statement> drop = c.Prepare(sql);
      if (!drop.ok()) return drop.error();
      base::Status done = drop->Int(1, before).Run();
      if (!done.ok()) return done;
      // Overwritten on each pass, so the result is the number of upload requests deleted by the
      // second statement, not the number of held blocks.
      expired = drop->Changes();
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return expired;
}

base::Result<CollectedBatch> SqliteStore::CollectBlocks(const std::string& after, int batch) {
  CollectedBatch collected;
  collected.next = after;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    // Pages through blocks in CID order, starting strictly after `after`. Each call resumes where
    // the previous one stopped.
    base::Result<Statement> query = c.Prepare("SELECT cid FROM blocks WHERE cid > ? ORDER BY cid LIMIT ?");
    if (!query.ok()) return query.error();
    std::vector<std::string> looked;
    base::Status listed =
        query->Blob(1, after).Int(2, batch).Each([&](const Statement& row) { looked.push_back(row.BlobAt(0)); });
    if (!listed.ok()) return listed;
    // A short page means the scan reached the end. With batch 100 and 40 rows returned, done is
    // true.
    collected.done = static_cast<int>(looked.size()) < batch;
    // `next` is the last CID looked at, whether or not DeleteUnheld removes it. An empty page
    // leaves `after` unchanged.
    if (!looked.empty()) collected.next = looked.back();
    base::Result<Deleted> deleted = DeleteUnheld(c, looked);
    if (!deleted.ok()) return deleted.error();
    collected.blocks = deleted->blocks;
    collected.bytes = deleted->bytes;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return collected;
}

base::Result<bool> SqliteStore::ReturnSpace(std::int64_t max_bytes) {
  bool more = false;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<std::int64_t> page_size = PragmaValue(c, "page_size");
    if (!page_size.ok()) return page_size.error();
    // Converts the byte budget to whole pages, with at least one page. With 1,000,000 bytes and
    // 4096-byte pages this gives 244 pages; with 100 bytes it gives 1. A page size read as 0 is
    // treated as 1.
    const std::int64_t pages = std::max<std::int64_t>(1, max_bytes / std::max<std::int64_t>(1, *page_size));
    base::Status done = c.Exec("PRAGMA incremental_vacuum(" + std::to_string(pages) + ")");
    if (!done.ok()) return done;
    base::Result<std::int64_t> left = PragmaValue(c, "freelist_count");
    if (!left.ok()) return left.error();
    // Pages still left on the freelist mean more space can be returned, so the caller should call
    // again.
    more = *left > 0;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  // The truncating checkpoint runs only once the freelist is empty, on the final call.
  if (more) return true;
  // The last step also empties the write-ahead log into the file, which
  // then shrinks, and cuts the log back: the space is the file system's again.
  status = db_->Maintain([](sqlite3* db) -> base::Status {
    // A busy log counts as success; any other failure is returned as a database error.
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK ||
        sqlite3_errcode(db) == SQLITE_BUSY) {
      return base::OkStatus();  // a reader still in the log: the next checkpoint finishes the work
    }
    return DatabaseError(db);
  });
  if (!status.ok()) return status.error();
  return false;
}

}  // namespace velmora::store::sqlite
