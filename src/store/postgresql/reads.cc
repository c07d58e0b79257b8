// Reading blocks, and the store as a whole: its figures and its check.
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"

namespace velmora::store::postgresql {
namespace {

// Relations between the records that every transaction of this store
// keeps; a row that breaks one is a problem for `check` to name.
struct Relation {
  const char* problem;  // followed by the count
  const char* sql;      // counts the rows that break it
};
// Each query returns a single count, and a count above zero becomes a problem line. The third
// counts requests rather than rows: a committed request that still holds 5 blocks adds 1.
constexpr Relation kRelations[] = {
    {"history entries whose pin is gone: ",
     "SELECT count(*) FROM deploys WHERE pin IS NOT NULL AND NOT EXISTS (SELECT 1 FROM pins WHERE request = pin)"},
    {"blocks of upload requests that are not stored: ",
     "SELECT count(*) FROM request_blocks WHERE NOT EXISTS (SELECT 1 FROM blocks WHERE blocks.cid = "
     "request_blocks.cid)"},
    {"committed upload requests that still hold blocks: ",
     "SELECT count(DISTINCT request) FROM request_blocks JOIN upload_requests ON id = request WHERE committed"},
};

}  // namespace

// Looks the block up by the byte form of its CID, which is the key of blocks. With no row, found
// stays empty and the result is kNotFound, so a failed query and an absent block stay distinct.
base::Result<std::string> PostgresStore::Get(const ipfs::Cid& cid) const {
  std::optional<std::string> found;
  base::Status status = Query([&](Connection& c) -> base::Status {
    base::Result<Rows> rows = c.Run("SELECT data FROM blocks WHERE cid = $1", {Param::Bytes(cid.bytes())});
    if (!rows.ok()) return rows.error();
    if (rows->size() > 0) found = std::string(rows->Bytes(0, 0));
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  if (!found) return base::Error(kNotFound);
  return std::move(*found);
}

// True when some row of pin_blocks holds the CID, that is, when a committed pin's DAG reaches the
// block; LIMIT 1 stops at the first such row. A query error leaves through status.
base::Result<bool> PostgresStore::IsReached(const ipfs::Cid& cid) {
  base::Result<bool> reached = false;
  base::Status status = Query([&](Connection& c) -> base::Status {
    reached = HasRow(c, "SELECT 1 FROM pin_blocks WHERE cid = $1 LIMIT 1", {Param::Bytes(cid.bytes())});
    return reached.ok() ? base::OkStatus() : base::Status(reached.error());
  });
  if (!status.ok()) return status.error();
  return reached;
}

// One row holds the number of blocks, the sum of their data lengths (coalesce gives 0, not NULL,
// on an empty table) and the count of upload requests not yet committed. Two blocks of 10 and 30
// bytes with one open request give {2, 40, 1}.
base::Result<StoreStats> PostgresStore::Stats() {
  StoreStats stats;
  base::Status status = Query([&](Connection& c) -> base::Status {
    base::Result<Rows> rows = c.Run(
        "SELECT count(*), coalesce(sum(length(data)), 0)::bigint, "
        "(SELECT count(*) FROM upload_requests WHERE NOT committed) FROM blocks");
    if (!rows.ok()) return rows.error();
    stats = {rows->Int(0, 0), rows->Int(0, 1), rows->Int(0, 2)};
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return stats;
}

base::Result<std::vector<std::string>> PostgresStore::Check() {
  std::vector<std::string> problems;
  // One snapshot: a pin released and collected while the check runs is
  // not reported missing.
  base::Status status = Read([&](Connection& c) -> base::Status {
    // The list starts empty on each run of this function, so if Read calls it again the problems
    // are not repeated.
    problems.clear();
    for (const Relation& relation : kRelations) {
      base::Result<Rows> count = c.Run(relation.sql);
      if (!count.ok()) return count.error();
      if (count->Int(0, 0) > 0) problems.push_back("database: " + (relation.problem + std::to_string(count->Int(0, 0))));
    }
    // Pins come in seq order, so their problems appear in the order the pins were made.
    base::Result<Rows> pins = c.Run("SELECT request, root FROM pins ORDER BY seq");
    if (!pins.ok()) return pins.error();
    for (int i = 0; i < pins->size(); ++i) {
      const std::string request = pins->Text(i, 0), root_text = pins->Text(i, 1);
      base::Result<ipfs::Cid> root = ipfs::Cid::FromString(root_text);
      if (!root.ok()) {
        problems.push_back("pin " + request + ": root " + root_text + " is not a CID");
        continue;
      }
      // Walks the pin's DAG through the blocks stored in this same snapshot. An error that
      // Unavailable recognizes ends the whole check. Any other error, or a missing block the walk
      // reports, is recorded against this pin, and the check goes on to the next pin.
      base::Result<Walked> walked = WalkDag(*root, StoredBlockLookup(c));
      if (!walked.ok()) {
        if (Unavailable(walked.error())) return walked.error();
        problems.push_back("pin " + request + ": " + walked.error().message());
      } else if (walked->missing) {
        problems.push_back("pin " + request + ": block " + walked->missing->String() + " is missing");
      }
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return problems;
}

}  // namespace velmora::store::postgresql
