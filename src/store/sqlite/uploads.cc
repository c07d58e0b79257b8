// Upload requests, their parts and the pins their commits record.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "store/clock.h"
#include "store/secrets.h"
#include "store/sqlite/lookups.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::store::sqlite {
namespace {

// An id with no row yields the kUnknownRequest error; any database error passes through unchanged.
base::Result<UploadRequest> RequestById(Connection& c, const std::string& id) {
  base::Result<Statement> query =
      c.Prepare("SELECT id, uid, name, root, committed FROM upload_requests WHERE id = ?");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, id).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kUnknownRequest);
  return UploadRequest{query->TextAt(0), query->TextAt(1), query->TextAt(2), query->TextAt(3), query->IntAt(4) != 0};
}

// The bytes of the distinct blocks of `blocks` that the user does not hold
// yet (through a committed pin or an upload request not yet committed).
base::Result<std::int64_t> NewBytes(Connection& c, const std::string& uid, const std::vector<BlockRef>& blocks) {
  // Parameter ?1 is the CID and ?2 the user. A hold by any of the user's requests, committed or
  // not, counts as held.
  base::Result<Statement> held = c.Prepare(
      "SELECT 1 FROM held_blocks JOIN upload_requests ON upload_requests.id = held_blocks.request "
      "WHERE held_blocks.cid = ?1 AND upload_requests.uid = ?2 LIMIT 1");
  if (!held.ok()) return held.error();
  std::int64_t bytes = 0;
  std::set<std::string_view> seen;
  for (const BlockRef& block : blocks) {
    // A CID repeated within the part is counted once. For example, blocks A, A, B where the user
    // already holds B count only A's size. The string_views point into the callers' Cid objects,
    // which outlive this loop.
    if (!seen.insert(block.cid->bytes()).second) continue;
    // The statement is reset before its parameters are bound again for the next block.
    held->Reset();
    base::Result<bool> row = held->Blob(1, block.cid->bytes()).Text(2, uid).Step();
    if (!row.ok()) return row.error();
    if (!*row) bytes += static_cast<std::int64_t>(block.data.size());
  }
  return bytes;
}

}  // namespace

base::Result<std::string> SqliteStore::OpenRequest(const std::string& uid, const std::string& name,
                                                   const std::string& root) {
  // The id is "r_" followed by 22 random letters, chosen before the transaction opens.
  std::string id = "r_" + RandomLetters(22);
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<Statement> insert =
        c.Prepare("INSERT INTO upload_requests (id, uid, name, root, created) VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok()) return insert.error();
    return insert->Text(1, id).Text(2, uid).Text(3, name).Text(4, root).Int(5, NowSeconds()).Run();
  });
  if (!status.ok()) return status.error();
  return id;
}

// `found` starts as the unknown-request error, so it is returned as is if Read never sets it.
base::Result<UploadRequest> SqliteStore::FindRequest(const std::string& id) {
  base::Result<UploadRequest> found = base::Error(kUnknownRequest);
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    found = RequestById(c, id);
    // An unknown request is not treated as a failure of the read. Read then succeeds and the error
    // travels in `found`; any other error fails the read.
    return found.ok() || found.error().message() == kUnknownRequest ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status SqliteStore::PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks,
                                  std::optional<std::int64_t> default_quota) {
  return db_->Write([&](Connection& c) -> base::Status {
    // Everything below runs in one write transaction. Any error, including the quota check, leaves
    // none of the part's blocks or holds behind.
    base::Result<UploadRequest> request = RequestById(c, request_id);
    if (!request.ok()) return request.error();
    if (request->committed) return base::Error(kRequestCommitted);
    base::Result<Statement> quota = c.Prepare("SELECT quota FROM users WHERE uid = ?");
    if (!quota.ok()) return quota.error();
    base::Result<bool> row = quota->Text(1, request->uid).Step();
    if (!row.ok()) return row.error();
    // The user's own quota wins. `default_quota` applies only when the user's quota is NULL or the
    // user has no row. For example, own NULL and default 100 gives 100; with neither, no limit is
    // checked.
    const std::optional<std::int64_t> own = *row ? quota->MaybeIntAt(0) : std::nullopt;
    const std::optional<std::int64_t> limit = own ? own : default_quota;
    if (limit) {
      base::Result<std::int64_t> used = UsedBytes(c, request->uid);
      if (!used.ok()) return used.error();
      base::Result<std::int64_t> added = NewBytes(c, request->uid, blocks);
      if (!added.ok()) return added.error();
      // Reaching the limit exactly is allowed. For example, with limit 1000 and 900 used, 100 new
      // bytes pass and 101 are refused.
      if (*used + *added > *limit) return base::Error(kQuotaExceeded);
    }
    // A CID already stored, by anyone, keeps its existing row, and the new data is dropped.
    base::Result<Statement> insert = c.Prepare("INSERT OR IGNORE INTO blocks (cid, data) VALUES (?, ?)");
    if (!insert.ok()) return insert.error();
    // In the order of their CIDs, the order of the tree they go into: each
    // row then lands beside the one before.
    std::vector<const BlockRef*> sorted;
    sorted.reserve(blocks.size());
    for (const BlockRef& block : blocks) sorted.push_back(&block);
    // Pointers are sorted, so the caller's vector keeps its order. The CIDs handed to HoldBlocks
    // come out in sorted order.
    std::sort(sorted.begin(), sorted.end(),
              [](const BlockRef* a, const BlockRef* b) { return a->cid->bytes() < b->cid->bytes(); });
    std::vector<std::string_view> cids;
    cids.reserve(sorted.size());
    for (const BlockRef* block : sorted) {
      insert->Reset();
      base::Status status = insert->Blob(1, block->cid->bytes()).Blob(2, block->data).Run();
      if (!status.ok()) return status;
      cids.push_back(block->cid->bytes());
    }
    base::Status held = HoldBlocks(c, request_id, std::move(cids));
    if (!held.ok()) return held;
    base::Result<Statement> touch = c.Prepare("UPDATE upload_requests SET last_part = ? WHERE id = ?");
    if (!touch.ok()) return touch.error();
    // last_part is set to the current time only after the blocks and holds are in.
    return touch->Int(1, NowSeconds()).Text(2, request_id).Run();
  });
}

base::Result<CommitOutcome> SqliteStore::Commit(const std::string& request_id) {
  CommitOutcome outcome;
  base::Status status = db_->Write([&](Connection& c) -> base::Status {
    base::Result<UploadRequest> request = RequestById(c, request_id);
    if (!request.ok()) return request.error();
    // Committing a committed request again succeeds and reports nothing missing.
    if (request->committed) return base::OkStatus();
    base::Result<ipfs::Cid> root = ipfs::Cid::FromString(request->root);
    // A root that does not parse fails the commit before anything is written.
    if (!root.ok()) return root.error();
    // The blocks the request uploaded: the walk finds them without a query
    // each, and those it does not reach are dropped below.
    std::unordered_set<std::string> uploaded;
    base::Result<Statement> held = c.Prepare("SELECT cid FROM held_blocks WHERE request = ?");
    if (!held.ok()) return held.error();
    base::Status done =
        held->Text(1, request->id).Each([&](const Statement& row) { uploaded.insert(row.BlobAt(0)); });
    if (!done.ok()) return done;
    base::Result<Walked> walked = WalkDag(*root, HeldBlockLookup(c, uploaded, request->uid));
    if (!walked.ok()) return walked.error();
    // A missing block ends the transaction successfully with nothing written. The request stays
    // uncommitted, and the caller learns of the gap through outcome.missing.
    if (walked->missing) {
      outcome.missing = walked->missing;
      return base::OkStatus();
    }
    base::Result<Statement> pin =
        c.Prepare("INSERT INTO pins (request, uid, name, root, time) VALUES (?, ?, ?, ?, ?)");
    if (!pin.ok()) return pin.error();
    done = pin->Text(1, request->id)
               .Text(2, request->uid)
               .Text(3, request->name)
               .Text(4, request->root)
               .Int(5, NowSeconds())
               .Run();
    if (!done.ok()) return done;
    // What the request holds becomes what its DAG reaches: the blocks it
    // reaches through the user's other pins are added, and those it uploaded
    // but does not reach go, with the blocks nothing else holds.
    std::vector<std::string_view> added;
    for (const ipfs::Cid& cid : walked->reached) {
      // Reached CIDs are removed from `uploaded`; those the request did not upload become new
      // holds. For example, uploaded {A,B,C} and reached {A,B,D} give added {D}, leaving {C}
      // unreached.
      if (uploaded.erase(cid.bytes()) == 0) added.push_back(cid.bytes());
    }
    // The unreached CIDs are copied out, since `added` points into walked->reached while this list
    // comes from the set.
    const std::vector<std::string> unreached(uploaded.begin(), uploaded.end());
    done = HoldBlocks(c, request->id, std::move(added));
    if (done.ok()) done = ReleaseBlocks(c, request->id, unreached);
    if (!done.ok()) return done;
    base::Result<std::int64_t> changed =
        Change(c, "UPDATE upload_requests SET committed = 1 WHERE id = ?", {request->id});
    if (!changed.ok()) return changed.error();
    // Only the unreached CIDs are checked for deletion.
    base::Result<Deleted> deleted = DeleteUnheld(c, unreached);
    return deleted.ok() ? base::OkStatus() : base::Status(deleted.error());
  });
  if (!status.ok()) return status.error();
  return outcome;
}

base::Result<std::vector<Pin>> SqliteStore::PinsOf(const std::string& uid) {
  std::vector<Pin> pins;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    base::Result<Statement> query =
        c.Prepare("SELECT name, root, time, adopted FROM pins WHERE uid = ? ORDER BY time DESC, rowid DESC");
    if (!query.ok()) return query.error();
    return query->Text(1, uid).Each([&](const Statement& row) {
      pins.push_back({row.TextAt(0), row.TextAt(1), row.IntAt(2), row.IntAt(3) != 0});
    });
  });
  if (!status.ok()) return status.error();
  return pins;
}

base::Result<bool> SqliteStore::IsPinnedRoot(const std::string& root) {
  bool pinned = false;
  base::Status status = db_->Read([&](Connection& c) -> base::Status {
    // A pin of any user with this root counts.
    base::Result<bool> row = HasRow(c, "SELECT 1 FROM pins WHERE root = ? LIMIT 1", {root});
    if (!row.ok()) return row.error();
    pinned = *row;
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return pinned;
}

}  // namespace velmora::store::sqlite
