/*
 * Holds the queries that the PostgreSQL store's files share: reading a user, counting rows or
 * changes, the DAG walk's block lookups, a user's used bytes and the collector's delete. Every
 * function runs on a Connection whose transaction the caller has already opened, and it passes any
 * error from Run or Each straight back. DeleteUnheld locks its candidates in one statement and
 * deletes in a second, so the delete sees holders committed up to the lock.
 */
#include "store/postgresql/queries.h"

#include <algorithm>

#include "base/text.h"
#include "store/postgresql/arrays.h"
#include "store/store.h"

namespace velmora::store::postgresql {

User UserAt(const Rows& rows, int row, int first) {
  // The four columns, from `first` on, are read in kUserColumns' order: uid, email, name, then
  // quota, which may be NULL.
  return User{rows.Text(row, first), rows.Text(row, first + 1), rows.Text(row, first + 2),
              MaybeInt(rows, row, first + 3)};
}

std::optional<std::int64_t> MaybeInt(const Rows& rows, int row, int column) {
  if (rows.IsNull(row, column)) return std::nullopt;
  return rows.Int(row, column);
}

Param MaybeIntParam(const std::optional<std::int64_t>& value) { return value ? Param::Int(*value) : Param::Null(); }

base::Result<User> UserByEmail(Connection& c, const std::string& email, bool lock) {
  // Rows are matched on email_key against the ASCII-lowered address. When several share that key,
  // `email = $2 DESC` sorts the exact spelling first, because true sorts above false.
  const std::string key = base::LowerAscii(email);
  base::Result<Rows> rows = c.Run(std::string("SELECT ") + kUserColumns +
                                      " FROM users WHERE email_key = $1 ORDER BY email = $2 DESC LIMIT 1" +
                                      (lock ? " FOR UPDATE" : ""),
                                  {Param::Text(key), Param::Text(email)});
  if (!rows.ok()) return rows.error();
  if (rows->size() == 0) return base::Error(kUnknownUser);
  return UserAt(*rows, 0, 0);
}

base::Result<bool> HasRow(Connection& c, std::string_view sql, const std::vector<Param>& params) {
  base::Result<Rows> rows = c.Run(sql, params);
  if (!rows.ok()) return rows.error();
  return rows->size() > 0;
}

base::Result<std::int64_t> Change(Connection& c, std::string_view sql, const std::vector<Param>& params) {
  base::Result<Rows> rows = c.Run(sql, params);
  if (!rows.ok()) return rows.error();
  return rows->Changed();
}

LookupBlocks BatchedLookup(FindBatch find) {
  return [find = std::move(find)](std::span<const ipfs::Cid> cids) -> base::Result<std::vector<Looked>> {
    // Any block that `find` never reports keeps its value-initialised Looked, which counts as not
    // found.
    std::vector<Looked> looked(cids.size());
    // With 2500 CIDs the batches are [0,1000), [1000,2000) and [2000,2500). The index that `found`
    // gets is relative to its batch, so start + index places it in `looked`.
    for (std::size_t start = 0; start < cids.size(); start += kLookupBatch) {
      const std::size_t end = std::min(cids.size(), start + kLookupBatch);
      std::vector<WantedBlock> batch;
      batch.reserve(end - start);
      // Bytes are asked for only when the block is dag-pb, so the data of leaves is never fetched.
      for (std::size_t i = start; i < end; ++i) batch.push_back({cids[i].bytes(), cids[i].codec() == ipfs::kCodecDagPb});
      base::Status status = find(batch, [&](std::size_t index, std::string_view data) {
        looked[start + index] = Looked{true, std::string(data)};
        return base::OkStatus();
      });
      if (!status.ok()) return status.error();
    }
    return looked;
  };
}

LookupBlocks StoredBlockLookup(Connection& c) {
  // `c` is held by reference, so the lookup must not be used after its connection's transaction
  // ends.
  return BatchedLookup(
      [&c](const std::vector<WantedBlock>& batch, const FoundBlock& found) { return FindBlocks(c, batch, found); });
}

LookupBlocks HeldBlockLookup(Connection& c, const std::string& request_id, const std::string& uid) {
  // The ids are copied into the lambda, so the caller's strings need not outlive the lookup.
  return BatchedLookup([&c, request_id, uid](const std::vector<WantedBlock>& batch, const FoundBlock& found) {
    return FindHeldBlocks(c, batch, request_id, uid, found);
  });
}

base::Result<std::int64_t> UsedBytes(Connection& c, const std::string& uid) {
  // length() of a bytea kept out of line reads its size from the pointer,
  // not its bytes.
  base::Result<Rows> rows = c.Run(
      "SELECT coalesce(sum(length(data)), 0)::bigint FROM blocks WHERE cid IN ("
      "SELECT pin_blocks.cid FROM pin_blocks JOIN pins ON pins.request = pin_blocks.pin WHERE pins.uid = $1 "
      "UNION SELECT request_blocks.cid FROM request_blocks "
      "JOIN upload_requests ON upload_requests.id = request_blocks.request "
      "WHERE upload_requests.uid = $1 AND NOT upload_requests.committed)",
      {Param::Text(uid)});
  if (!rows.ok()) return rows.error();
  return rows->Int(0, 0);
}

base::Result<Deleted> DeleteUnheld(Connection& c, const std::vector<std::string>& cids) {
  Deleted deleted;
  // An empty list returns zero counts without running a statement.
  if (cids.empty()) return deleted;
  std::vector<std::string_view> views(cids.begin(), cids.end());
  const std::string candidates = ByteaArray(views);
  // First the lock, then, in a statement of its own that sees what was
  // committed until the lock was had, who holds the blocks.
  base::Result<Rows> locked = c.Run(
      "SELECT cid FROM blocks WHERE cid = ANY($1::bytea[]) ORDER BY cid FOR UPDATE SKIP LOCKED",
      {Param::Bytes(candidates)});
  if (!locked.ok()) return locked.error();
  if (locked->size() == 0) return deleted;
  views.clear();
  for (int i = 0; i < locked->size(); ++i) views.push_back(locked->Bytes(i, 0));
  // Only the blocks that were actually locked go into the delete, so a skipped block is left in
  // place.
  const std::string doomed = ByteaArray(views);
  base::Status status = c.Each(
      "DELETE FROM blocks WHERE cid = ANY($1::bytea[]) AND "
      "NOT EXISTS (SELECT 1 FROM pin_blocks WHERE pin_blocks.cid = blocks.cid) AND "
      "NOT EXISTS (SELECT 1 FROM request_blocks WHERE request_blocks.cid = blocks.cid) RETURNING length(data)",
      {Param::Bytes(doomed)}, [&](const Rows& row) {
        // Rows that are still held are not deleted and so return nothing. The counts therefore
        // cover only deleted blocks, and length(data) supplies their bytes.
        ++deleted.blocks;
        deleted.bytes += row.Int(0, 0);
        return base::OkStatus();
      });
  if (!status.ok()) return status.error();
  return deleted;
}

}  // namespace velmora::store::postgresql
