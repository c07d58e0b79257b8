// Upload requests, their parts and the pins their commits record.
#include <algorithm>
#include <unordered_set>

#include "store/clock.h"
#include "store/postgresql/arrays.h"
#include "store/postgresql/blocks.h"
#include "store/postgresql/postgresql_store.h"
#include "store/postgresql/queries.h"
#include "store/secrets.h"

namespace velmora::store::postgresql {
namespace {

// The space of the advisory locks (two-key form) that a user's parts take
// in turn to check the user's quota.
constexpr int kQuotaLocks = 1;

// The request of that id with its row locked as `lock` says ("FOR KEY
// SHARE" for a part: parts of one request land side by side; "FOR UPDATE"
// for the commit: it waits for them, and they for it).
base::Result<UploadRequest> LockRequest(Connection& c, const std::string& id, const char* lock) {
  base::Result<Rows> rows = c.Run(
      std::string("SELECT id, uid, name, root, committed FROM upload_requests WHERE id = $1 ") + lock,
      {Param::Text(id)});
  if (!rows.ok()) return rows.error();
  if (rows->size() == 0) return base::Error(kUnknownRequest);
  return UploadRequest{rows->Text(0, 0), rows->Text(0, 1), rows->Text(0, 2), rows->Text(0, 3), rows->Bool(0, 4)};
}

// Fails with kQuotaExceeded when the user `uid`, this transaction's blocks
// counted, holds more than its quota (or, without one, `default_quota`).
// The user's parts check one at a time, each once the one before has
// committed, so that two parts landing together cannot pass the quota
// between them.
base::Status CheckQuota(Connection& c, const std::string& uid, std::optional<std::int64_t> default_quota) {
  base::Result<Rows> quota = c.Run("SELECT quota FROM users WHERE uid = $1", {Param::Text(uid)});
  if (!quota.ok()) return quota.error();
  const std::optional<std::int64_t> own = quota->size() > 0 ? MaybeInt(*quota, 0, 0) : std::nullopt;
  const std::optional<std::int64_t> limit = own ? own : default_quota;
  if (!limit) return base::OkStatus();
  base::Status locked =
      c.Exec("SELECT pg_advisory_xact_lock($1, hashtext($2))", {Param::Int(kQuotaLocks), Param::Text(uid)});
  if (!locked.ok()) return locked;
  base::Result<std::int64_t> used = UsedBytes(c, uid);
  if (!used.ok()) return used.error();
  return *used > *limit ? base::Status(base::Error(kQuotaExceeded)) : base::OkStatus();
}

}  // namespace

base::Result<std::string> PostgresStore::OpenRequest(const std::string& uid, const std::string& name,
                                                     const std::string& root) {
  const std::string id = "r_" + RandomLetters(22);
  base::Status status = Query([&](Connection& c) {
    return c.Exec("INSERT INTO upload_requests (id, uid, name, root, created) VALUES ($1, $2, $3, $4, $5)",
                  {Param::Text(id), Param::Text(uid), Param::Text(name), Param::Text(root), Param::Int(NowSeconds())});
  });
  if (!status.ok()) return status.error();
  return id;
}

base::Result<UploadRequest> PostgresStore::FindRequest(const std::string& id) {
  base::Result<UploadRequest> found = base::Error(kUnknownRequest);
  base::Status status = Query([&](Connection& c) -> base::Status {
    found = LockRequest(c, id, "");
    return found.ok() || found.error().message() == kUnknownRequest ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  return found;
}

base::Status PostgresStore::PutPart(const std::string& request_id, const std::vector<BlockRef>& blocks,
                                    std::optional<std::int64_t> default_quota) {
  std::vector<BlockRow> rows;
  std::vector<std::string_view> cids;
  rows.reserve(blocks.size());
  cids.reserve(blocks.size());
  for (const BlockRef& block : blocks) {
    rows.push_back({block.cid->bytes(), block.data});
    cids.push_back(block.cid->bytes());
  }
  const std::string cid_array = ByteaArray(cids);
  return Write([&](Connection& c) -> base::Status {
    base::Result<UploadRequest> request = LockRequest(c, request_id, "FOR KEY SHARE");
    if (!request.ok()) return request.error();
    if (request->committed) return base::Error(kRequestCommitted);
    base::Status status = PutBlocks(c, rows);
    if (status.ok()) {
      status = c.Exec(
          "INSERT INTO request_blocks (request, cid) SELECT $1, cid FROM unnest($2::bytea[]) AS part(cid) "
          "ON CONFLICT DO NOTHING",
          {Param::Text(request_id), Param::Bytes(cid_array)});
    }
    if (status.ok()) {
      status = c.Exec("UPDATE upload_requests SET last_part = $1 WHERE id = $2",
                      {Param::Int(NowSeconds()), Param::Text(request_id)});
    }
    if (status.ok()) status = CheckQuota(c, request->uid, default_quota);
    return status;
  });
}

base::Result<CommitOutcome> PostgresStore::Commit(const std::string& request_id) {
  CommitOutcome outcome;
  base::Status status = Write([&](Connection& c) -> base::Status {
    outcome = {};
    base::Result<UploadRequest> request = LockRequest(c, request_id, "FOR UPDATE");
    if (!request.ok()) return request.error();
    if (request->committed) return base::OkStatus();
    base::Result<ipfs::Cid> root = ipfs::Cid::FromString(request->root);
    if (!root.ok()) return root.error();
    base::Result<Walked> walked = WalkDag(*root, HeldBlockLookup(c, request->id, request->uid));
    if (!walked.ok()) return walked.error();
    if (walked->missing) {
      outcome.missing = walked->missing;
      return base::OkStatus();
    }
    // The blocks stay while the pin comes to hold them: a collector that
    // looked at one of them meanwhile and took it away leaves it missing.
    std::vector<std::string_view> reached_bytes;
    reached_bytes.reserve(walked->reached.size());
    for (const ipfs::Cid& cid : walked->reached) reached_bytes.push_back(cid.bytes());
    const std::string reached = ByteaArray(reached_bytes);
    base::Result<Rows> locked =
        c.Run("SELECT cid FROM blocks WHERE cid = ANY($1::bytea[]) ORDER BY cid FOR KEY SHARE", {Param::Bytes(reached)});
    if (!locked.ok()) return locked.error();
    if (static_cast<std::size_t>(locked->size()) < walked->reached.size()) {
      std::unordered_set<std::string_view> there;
      for (int i = 0; i < locked->size(); ++i) there.insert(locked->Bytes(i, 0));
      for (const ipfs::Cid& cid : walked->reached) {
        if (there.count(cid.bytes()) == 0) {
          outcome.missing = cid;
          return base::OkStatus();
        }
      }
    }
    const Param id = Param::Text(request->id);
    base::Status done = c.Exec("INSERT INTO pins (request, uid, name, root, time) VALUES ($1, $2, $3, $4, $5)",
                               {id, Param::Text(request->uid), Param::Text(request->name), Param::Text(request->root),
                                Param::Int(NowSeconds())});
    if (done.ok()) {
      done = c.Exec("INSERT INTO pin_blocks (pin, cid) SELECT $1, cid FROM unnest($2::bytea[]) AS dag(cid)",
                    {id, Param::Bytes(reached)});
    }
    if (!done.ok()) return done;
    // The request holds its blocks no longer: those its DAG does not reach,
    // and nothing else holds, go now.
    base::Result<Rows> unreached = c.Run(
        "SELECT cid FROM request_blocks WHERE request = $1 AND "
        "NOT EXISTS (SELECT 1 FROM pin_blocks WHERE pin = $1 AND pin_blocks.cid = request_blocks.cid)",
        {id});
    if (!unreached.ok()) return unreached.error();
    std::vector<std::string> dropped;
    for (int i = 0; i < unreached->size(); ++i) dropped.push_back(unreached->Text(i, 0));
    for (const char* sql : {"UPDATE upload_requests SET committed = true WHERE id = $1",
                            "DELETE FROM request_blocks WHERE request = $1"}) {
      done = c.Exec(sql, {id});
      if (!done.ok()) return done;
    }
    base::Result<Deleted> deleted = DeleteUnheld(c, dropped);
    return deleted.ok() ? base::OkStatus() : base::Status(deleted.error());
  });
  if (!status.ok()) return status.error();
  return outcome;
}

base::Result<std::vector<Pin>> PostgresStore::PinsOf(const std::string& uid) {
  std::vector<Pin> pins;
  base::Status status = Query([&](Connection& c) -> base::Status {
    base::Result<Rows> rows = c.Run(
        "SELECT name, root, time, adopted FROM pins WHERE uid = $1 ORDER BY time DESC, seq DESC", {Param::Text(uid)});
    if (!rows.ok()) return rows.error();
    for (int i = 0; i < rows->size(); ++i) {
      pins.push_back({rows->Text(i, 0), rows->Text(i, 1), rows->Int(i, 2), rows->Bool(i, 3)});
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return pins;
}

base::Result<bool> PostgresStore::IsPinnedRoot(const std::string& root) {
  base::Result<bool> pinned = false;
  base::Status status = Query([&](Connection& c) -> base::Status {
    pinned = HasRow(c, "SELECT 1 FROM pins WHERE root = $1 LIMIT 1", {Param::Text(root)});
    return pinned.ok() ? base::OkStatus() : base::Status(pinned.error());
  });
  if (!status.ok()) return status.error();
  return pinned;
}

}  // namespace velmora::store::postgresql
