// Handing every record over to another store (`copy`).
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// Rows per batch of the tables that can be large, and bytes per batch of
// blocks: what is in memory at once.
constexpr std::size_t kHoldBatch = 10000;
// A block batch closes once the data it has gathered reaches 32 MiB (33554432 bytes) or it holds
// kHoldBatch rows. The check comes after a row is added, so the last block may carry a batch past
// the byte limit. With 128 KiB blocks, a batch closes at 256 blocks.
constexpr std::size_t kBlockBatchBytes = 32u << 20;

// SQL NULL becomes nullopt, which keeps it apart from an empty text value.
std::optional<std::string> MaybeText(const Statement& row, int column) {
  if (row.NullAt(column)) return std::nullopt;
  return row.TextAt(column);
}

// Runs `sql` and hands its rows, made by `make`, to `take` in batches that
// end when `full` says so (and at the end).
template <typename Record, typename Make, typename Full>
base::Status Batches(Connection& c, const char* sql, const Make& make, const Full& full,
                     const std::function<base::Status(const std::vector<Record>&)>& take) {
  // Each row is first built by `make`, then the batch is tested by `full`. Both run once per row,
  // in that order.
  base::Result<Statement> query = c.Prepare(sql);
  if (!query.ok()) return query.error();
  std::vector<Record> batch;
  base::Status taken;
  base::Status status = query->Each([&](const Statement& row) {
    // Once `take` has failed, the rest of the rows are still stepped through by Each but are
    // neither built nor handed over. The failure is reported after the query ends.
    if (!taken.ok()) return;
    batch.push_back(make(row));
    if (full(batch)) {
      taken = take(batch);
      // The batch is handed to `take` by reference before clearing, so `take` must copy anything
      // it keeps.
      batch.clear();
    }
  });
  // An error from the query itself is reported ahead of an error from `take`.
  if (!status.ok()) return status;
  if (!taken.ok()) return taken;
  // The partly filled last batch is handed over here. When the query yields no rows, `take` is
  // never called.
  return batch.empty() ? base::OkStatus() : take(batch);
}

// All rows of `sql` in one batch.
template <typename Record, typename Make>
base::Status All(Connection& c, const char* sql, const Make& make,
                 const std::function<base::Status(const std::vector<Record>&)>& take) {
  // `full` never says yes, so every row waits for the one call at the end. With no rows, the sink
  // method is not called at all.
  return Batches<Record>(c, sql, make, [](const std::vector<Record>&) { return false; }, take);
}

}  // namespace

// Tables are handed over in a fixed order: users, tokens, sites, domains, requests, pins, deploys,
// blocks, and then the holds. Each step runs only while `status` is ok, so the first failure skips
// everything after it and becomes the result.
base::Status SqliteStore::Export(RecordSink& sink) {
  return db_->Read([&](Connection& c) -> base::Status {
    base::Status status = All<UserRecord>(
        c, "SELECT uid, email, name, created, quota FROM users ORDER BY rowid",
        [](const Statement& r) { return UserRecord{r.TextAt(0), r.TextAt(1), r.TextAt(2), r.IntAt(3), r.MaybeIntAt(4)}; },
        [&](const std::vector<UserRecord>& rows) { return sink.Users(rows); });
    if (status.ok()) {
      status = All<TokenRecord>(
          c, "SELECT hash, uid, label, created, last_used FROM tokens ORDER BY created, rowid",
          [](const Statement& r) {
            // The token hash is read as a blob, not as text.
            return TokenRecord{r.BlobAt(0), r.TextAt(1), r.TextAt(2), r.IntAt(3), r.MaybeIntAt(4)};
          },
          [&](const std::vector<TokenRecord>& rows) { return sink.Tokens(rows); });
    }
    if (status.ok()) {
      status = All<SiteRecord>(
          c, "SELECT id, name, owner, root, project, created, changed FROM sites ORDER BY rowid",
          [](const Statement& r) {
            return SiteRecord{r.TextAt(0), r.TextAt(1), r.TextAt(2), r.TextAt(3),
                              r.TextAt(4), r.IntAt(5),  r.IntAt(6)};
          },
          [&](const std::vector<SiteRecord>& rows) { return sink.Sites(rows); });
    }
    if (status.ok()) {
      status = All<DomainRecord>(
          c, "SELECT host, site FROM site_domains ORDER BY rowid",
          [](const Statement& r) { return DomainRecord{r.TextAt(0), r.TextAt(1)}; },
          [&](const std::vector<DomainRecord>& rows) { return sink.Domains(rows); });
    }
    if (status.ok()) {
      status = All<RequestRecord>(
          c, "SELECT id, uid, name, root, created, last_part, committed FROM upload_requests ORDER BY rowid",
          [](const Statement& r) {
            // `committed` is stored as an integer; any nonzero value reads as true.
            return RequestRecord{r.TextAt(0), r.TextAt(1),       r.TextAt(2),     r.TextAt(3),
                                 r.IntAt(4),  r.MaybeIntAt(5), r.IntAt(6) != 0};
          },
          [&](const std::vector<RequestRecord>& rows) { return sink.Requests(rows); });
    }
    if (status.ok()) {
      status = All<PinRecord>(
          c, "SELECT request, uid, name, root, time, adopted FROM pins ORDER BY rowid",
          [](const Statement& r) {
            return PinRecord{r.TextAt(0), r.TextAt(1), r.TextAt(2), r.TextAt(3), r.IntAt(4), r.IntAt(5) != 0};
          },
          [&](const std::vector<PinRecord>& rows) { return sink.Pins(rows); });
    }
    if (status.ok()) {
      // Deploys follow `seq` rather than rowid. `uid` and `pin` may be NULL and are carried over
      // as nullopt.
      status = All<DeployRecord>(
          c, "SELECT site, root, project, time, uid, pin, rollback FROM deploys ORDER BY seq",
          [](const Statement& r) {
            return DeployRecord{r.TextAt(0), r.TextAt(1), r.TextAt(2), r.IntAt(3),
                                MaybeText(r, 4), MaybeText(r, 5), r.IntAt(6) != 0};
          },
          [&](const std::vector<DeployRecord>& rows) { return sink.Deploys(rows); });
    }
    if (status.ok()) {
      // `bytes` counts the data of the batch being filled. `make` adds each block's size before
      // `full` sees the batch holding it, and `full` resets the count when it closes a batch.
      std::size_t bytes = 0;
      status = Batches<BlockRecord>(
          c, "SELECT cid, data FROM blocks ORDER BY cid",
          [&](const Statement& r) {
            BlockRecord block{r.BlobAt(0), r.BlobAt(1)};
            bytes += block.data.size();
            return block;
          },
          [&](const std::vector<BlockRecord>& batch) {
            // For example, 100-byte blocks close a batch at 10000 rows, long before the byte
            // limit.
            if (bytes < kBlockBatchBytes && batch.size() < kHoldBatch) return false;
            bytes = 0;
            return true;
          },
          [&](const std::vector<BlockRecord>& rows) { return sink.Blocks(rows); });
    }
    // Holds are split by the state of their request: those of committed requests go to PinBlocks,
    // and those of uncommitted ones go to RequestBlocks. A hold whose request has no row in
    // upload_requests goes to neither.
    const auto hold = [](const Statement& r) { return HoldRecord{r.TextAt(0), r.BlobAt(1)}; };
    const auto full = [](const std::vector<HoldRecord>& batch) { return batch.size() >= kHoldBatch; };
    if (status.ok()) {
      status = Batches<HoldRecord>(c,
                                   "SELECT request, cid FROM held_blocks WHERE request IN "
                                   "(SELECT id FROM upload_requests WHERE committed = 1) ORDER BY request, cid",
                                   hold, full,
                                   [&](const std::vector<HoldRecord>& rows) { return sink.PinBlocks(rows); });
    }
    if (status.ok()) {
      status = Batches<HoldRecord>(c,
                                   "SELECT request, cid FROM held_blocks WHERE request IN "
                                   "(SELECT id FROM upload_requests WHERE committed = 0) ORDER BY request, cid",
                                   hold, full,
                                   [&](const std::vector<HoldRecord>& rows) { return sink.RequestBlocks(rows); });
    }
    return status;
  });
}

}  // namespace velmora::store::sqlite
