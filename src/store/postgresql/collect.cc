// The collector's steps: trimming histories, expiring uploads and deleting
// blocks nobody holds. The space they took is PostgreSQL's to reuse once
// autovacuum has passed (ReturnSpace).
#include "store/postgresql/arrays.h"
#include "store/postgresql/history.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"

namespace velmora::store::postgresql {

base::Result<Trimmed> PostgresStore::TrimHistories(int keep) {
  Trimmed total;
  // Each trimmed site's pins may no longer be pinned: caches are told.
  const auto work = [&](Connection& c) -> base::Status {
    total = {};
    base::Result<Rows> sites = c.Run(
        "SELECT site FROM deploys GROUP BY site HAVING count(*) > $1 ORDER BY site COLLATE \"C\"", {Param::Int(keep)});
    if (!sites.ok()) return sites.error();
    for (int i = 0; i < sites->size(); ++i) {
      base::Result<Trimmed> trimmed = TrimSite(c, sites->Text(i, 0), keep);
      if (!trimmed.ok()) return trimmed.error();
      total.entries += trimmed->entries;
      total.pins += trimmed->pins;
    }
    return base::OkStatus();
  };
  base::Status status = Write(work, /*notify=*/true);
  if (!status.ok()) return status.error();
  return total;
}

base::Result<std::int64_t> PostgresStore::ExpireRequests(std::int64_t before) {
  std::int64_t expired = 0;
  base::Status status = Write([&](Connection& c) -> base::Status {
    // A request whose part is landing now is left alone (its row is
    // locked); the part makes it younger anyway.
    base::Result<Rows> stale = c.Run(
        "SELECT id FROM upload_requests WHERE NOT committed AND coalesce(last_part, created) < $1 "
        "FOR UPDATE SKIP LOCKED",
        {Param::Int(before)});
    if (!stale.ok()) return stale.error();
    expired = stale->size();
    if (expired == 0) return base::OkStatus();
    std::vector<std::string_view> ids;
    for (int i = 0; i < stale->size(); ++i) ids.push_back(stale->Bytes(i, 0));
    const std::string id_array = TextArray(ids);
    for (const char* sql : {"DELETE FROM request_blocks WHERE request = ANY($1::text[])",
                            "DELETE FROM upload_requests WHERE id = ANY($1::text[])"}) {
      base::Status done = c.Exec(sql, {Param::Bytes(id_array)});
      if (!done.ok()) return done;
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return expired;
}

base::Result<CollectedBatch> PostgresStore::CollectBlocks(const std::string& after, int batch) {
  CollectedBatch collected;
  base::Status status = Write([&](Connection& c) -> base::Status {
    collected = CollectedBatch{0, 0, after, false};
    base::Result<Rows> rows = c.Run("SELECT cid FROM blocks WHERE cid > $1 ORDER BY cid LIMIT $2",
                                    {Param::Bytes(after), Param::Int(batch)});
    if (!rows.ok()) return rows.error();
    std::vector<std::string> looked;
    for (int i = 0; i < rows->size(); ++i) looked.push_back(rows->Text(i, 0));
    collected.done = static_cast<int>(looked.size()) < batch;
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

}  // namespace velmora::store::postgresql
