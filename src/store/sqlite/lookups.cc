/*
 * Shared helpers for the SQLite store's transactions: one-shot queries and row readers over a
 * Connection, a user's storage accounting, and the held_blocks rows that tie blocks to upload
 * requests. BlockLookup builds the LookupBlocks callables that StoredBlockLookup and
 * HeldBlockLookup return. Each callable prepares its statements when called and answers a batch of
 * CIDs in their order, with a dag-pb node's bytes and only presence for any other codec.
 * DeleteUnheld, HoldBlocks and ReleaseBlocks reuse one prepared statement across a list, resetting
 * it before each bind.
 */
#include "store/sqlite/lookups.h"

#include <algorithm>
#include <tuple>

#include "store/store.h"

namespace velmora::store::sqlite {
namespace {

// The lookup over the stored blocks that also meet `condition` (SQL over
// ?1, the block's CID, and the texts `texts` bound from ?2 on).
LookupBlocks BlockLookup(Connection& c, const std::string& condition, std::vector<std::string> texts) {
  // `c` is captured by reference, so the callable must only run while that Connection lives;
  // `condition` and `texts` are copied.
  return [&c, condition, texts](std::span<const ipfs::Cid> cids) -> base::Result<std::vector<Looked>> {
    base::Result<Statement> node = c.Prepare("SELECT data FROM blocks WHERE cid = ?1" + condition);
    base::Result<Statement> leaf = c.Prepare("SELECT 1 FROM blocks WHERE cid = ?1" + condition);
    if (!node.ok()) return node.error();
    if (!leaf.ok()) return leaf.error();
    for (Statement* query : {&*node, &*leaf}) {
      // The extra texts are bound once per statement, and Reset keeps them; only ?1 is bound again
      // for each CID.
      for (std::size_t i = 0; i < texts.size(); ++i) query->Text(static_cast<int>(i) + 2, texts[i]);
    }
    std::vector<Looked> looked;
    looked.reserve(cids.size());
    for (const ipfs::Cid& cid : cids) {
      const bool is_node = cid.codec() == ipfs::kCodecDagPb;
      Statement& query = is_node ? *node : *leaf;
      query.Reset();
      base::Result<bool> row = query.Blob(1, cid.bytes()).Step();
      if (!row.ok()) return row.error();
      // A row found marks the block present; its data is read only for a dag-pb node and is empty
      // otherwise.
      looked.push_back({*row, *row && is_node ? query.BlobAt(0) : std::string()});
    }
    return looked;
  };
}

}  // namespace

User UserAt(const Statement& row, int first) {
  // Four consecutive columns starting at `first`; the fourth may be NULL and then gives nothing.
  return User{row.TextAt(first), row.TextAt(first + 1), row.TextAt(first + 2), row.MaybeIntAt(first + 3)};
}

base::Result<User> UserByEmail(Connection& c, const std::string& email) {
  base::Result<Statement> query = c.Prepare(std::string("SELECT ") + kUserColumns +
                                            " FROM users WHERE email = ?1 COLLATE NOCASE "
                                            "ORDER BY email = ?1 DESC LIMIT 1");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, email).Step();
  if (!row.ok()) return row.error();
  if (!*row) return base::Error(kUnknownUser);
  return UserAt(*query, 0);
}

base::Result<bool> HasRow(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts) {
  base::Result<Statement> query = c.Prepare(sql);
  if (!query.ok()) return query.error();
  int index = 0;
  for (std::string_view text : texts) query->Text(++index, text);
  // A single step: true as soon as the query has a row. Texts are bound from ?1 in the order
  // given.
  return query->Step();
}

base::Result<std::int64_t> Change(Connection& c, std::string_view sql, std::initializer_list<std::string_view> texts) {
  base::Result<Statement> query = c.Prepare(sql);
  if (!query.ok()) return query.error();
  int index = 0;
  for (std::string_view text : texts) query->Text(++index, text);
  base::Status status = query->Run();
  if (!status.ok()) return status.error();
  // The connection's change count right after this statement ran, so it is the number of rows this
  // statement changed.
  return query->Changes();
}

LookupBlocks StoredBlockLookup(Connection& c) { return BlockLookup(c, "", {}); }

LookupBlocks HeldBlockLookup(Connection& c, const std::unordered_set<std::string>& uploaded, const std::string& uid) {
  LookupBlocks stored = StoredBlockLookup(c);
  LookupBlocks pinned = BlockLookup(c,
                                    " AND EXISTS (SELECT 1 FROM held_blocks JOIN upload_requests ON "
                                    "upload_requests.id = held_blocks.request WHERE held_blocks.cid = ?1 AND "
                                    "upload_requests.uid = ?2 AND upload_requests.committed = 1)",
                                    {uid});
  // `uploaded` is captured by reference and must outlive the callable.
  return [&uploaded, stored, pinned](std::span<const ipfs::Cid> cids) -> base::Result<std::vector<Looked>> {
    // A block the request uploaded is stored (the request holds it): only
    // a dag-pb node's bytes need a query. Any other block needs the user's pins.
    std::vector<Looked> looked(cids.size());
    std::vector<ipfs::Cid> nodes, others;
    std::vector<std::size_t> node_at, other_at;
    for (std::size_t i = 0; i < cids.size(); ++i) {
      if (uploaded.count(cids[i].bytes()) == 0) {
        others.push_back(cids[i]);
        other_at.push_back(i);
      } else if (cids[i].codec() == ipfs::kCodecDagPb) {
        nodes.push_back(cids[i]);
        node_at.push_back(i);
      } else {
        looked[i].present = true;
      }
    }
    // Each answer is put back at its CID's index, so `looked` keeps the order of `cids`. For cids
    // a, b, c with only b uploaded and dag-pb, nodes is [b] at [1] and others is [a, c] at [0, 2].
    for (auto [lookup, asked, at] : {std::tuple{&stored, &nodes, &node_at}, std::tuple{&pinned, &others, &other_at}}) {
      if (asked->empty()) continue;
      base::Result<std::vector<Looked>> found = (*lookup)(*asked);
      if (!found.ok()) return found.error();
      for (std::size_t j = 0; j < found->size(); ++j) looked[(*at)[j]] = std::move((*found)[j]);
    }
    return looked;
  };
}

base::Result<std::int64_t> UsedBytes(Connection& c, const std::string& uid) {
  base::Result<Statement> query = c.Prepare(
      "SELECT coalesce(sum(length(data)), 0) FROM blocks WHERE cid IN (SELECT held_blocks.cid FROM held_blocks "
      "JOIN upload_requests ON upload_requests.id = held_blocks.request WHERE upload_requests.uid = ?1)");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Text(1, uid).Step();
  if (!row.ok()) return row.error();
  // An aggregate always returns one row, so the row flag needs no check.
  return query->IntAt(0);
}

base::Result<Deleted> DeleteUnheld(Connection& c, const std::vector<std::string>& cids) {
  base::Result<Statement> drop = c.Prepare(
      "DELETE FROM blocks WHERE cid = ?1 AND NOT EXISTS (SELECT 1 FROM held_blocks WHERE held_blocks.cid = ?1) "
      "RETURNING length(data)");
  if (!drop.ok()) return drop.error();
  Deleted deleted;
  for (const std::string& cid : cids) {
    drop->Reset();
    base::Status status = drop->Blob(1, cid).Each([&](const Statement& row) {
      ++deleted.blocks;
      deleted.bytes += row.IntAt(0);
    });
    if (!status.ok()) return status.error();
  }
  return deleted;
}

base::Status HoldBlocks(Connection& c, const std::string& request, std::vector<std::string_view> cids) {
  // A request and CID pair that is already held is skipped without error.
  base::Result<Statement> insert = c.Prepare("INSERT OR IGNORE INTO held_blocks (request, cid) VALUES (?, ?)");
  if (!insert.ok()) return insert.error();
  // In the order of their bytes, the order of both of the table's trees:
  // each row then lands beside the one before instead of on a page of its own.
  std::sort(cids.begin(), cids.end());
  for (std::string_view cid : cids) {
    insert->Reset();
    base::Status status = insert->Text(1, request).Blob(2, cid).Run();
    if (!status.ok()) return status;
  }
  return base::OkStatus();
}

base::Status ReleaseBlocks(Connection& c, const std::string& request, const std::vector<std::string>& cids) {
  // The CID is bound as a blob, as HoldBlocks stores it, so the delete matches those rows; a pair
  // not held deletes nothing and is not an error.
  base::Result<Statement> drop = c.Prepare("DELETE FROM held_blocks WHERE request = ? AND cid = ?");
  if (!drop.ok()) return drop.error();
  for (const std::string& cid : cids) {
    drop->Reset();
    base::Status status = drop->Text(1, request).Blob(2, cid).Run();
    if (!status.ok()) return status;
  }
  return base::OkStatus();
}

}  // namespace velmora::store::sqlite
