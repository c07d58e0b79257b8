/*
 * Reads, writes and walks the blocks table through the Database's Read and Write closures. Lookup
 * is the one query that Get and FirstMissing share, and it fetches bytes only when they are
 * wanted. PutAll inserts a whole batch inside one write, so a row that fails leaves none stored.
 * FirstMissing walks the DAG depth-first inside one read and decodes only dag-pb nodes.
 */
#include "store/stored_blocks.h"

#include <set>

#include "ipfs/dag_pb.h"

namespace velmora::store {
namespace {

// The block's bytes when `want_bytes`, else "" for a stored block; nothing when absent.
base::Result<std::optional<std::string>> Lookup(Connection& c, const ipfs::Cid& cid, bool want_bytes) {
  // SELECT 1 checks that a raw leaf is present without reading its bytes.
  base::Result<Statement> query = c.Prepare(want_bytes ? "SELECT data FROM blocks WHERE cid = ?"
                                                       : "SELECT 1 FROM blocks WHERE cid = ?");
  if (!query.ok()) return query.error();
  base::Result<bool> row = query->Blob(1, cid.bytes()).Step();
  if (!row.ok()) return row.error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(want_bytes ? query->BlobAt(0) : std::string());
}

}  // namespace

base::Result<std::string> StoredBlocks::Get(const ipfs::Cid& cid) const {
  // The closure sets this only inside the read, and it is dereferenced only after the read
  // succeeded.
  base::Result<std::optional<std::string>> found = std::optional<std::string>();
  base::Status status = db_.Read([&](Connection& c) -> base::Status {
    found = Lookup(c, cid, true);
    return found.ok() ? base::OkStatus() : base::Status(found.error());
  });
  if (!status.ok()) return status.error();
  if (!found->has_value()) return base::Error(kNotFound);
  return std::move(**found);
}

base::Status StoredBlocks::PutAll(const std::vector<BlockRef>& blocks) const {
  return db_.Write([&](Connection& c) -> base::Status {
    // OR IGNORE leaves an already stored CID's row as it is, so a repeated put succeeds.
    base::Result<Statement> insert = c.Prepare("INSERT OR IGNORE INTO blocks (cid, data) VALUES (?, ?)");
    if (!insert.ok()) return insert.error();
    for (const BlockRef& block : blocks) {
      base::Status status = insert->Blob(1, block.cid->bytes()).Blob(2, block.data).Run();
      if (!status.ok()) return status;
      // Reset frees the one prepared statement to take the next block's bindings.
      insert->Reset();
    }
    return base::OkStatus();
  });
}

base::Result<std::optional<ipfs::Cid>> StoredBlocks::FirstMissing(const ipfs::Cid& root) const {
  std::optional<ipfs::Cid> missing;
  base::Status status = db_.Read([&](Connection& c) -> base::Status {
    std::vector<ipfs::Cid> todo{root};  // a stack: the next to visit last
    std::set<ipfs::Cid> seen;
    while (!todo.empty()) {
      ipfs::Cid cid = std::move(todo.back());
      todo.pop_back();
      // A CID that several links share is looked up once.
      if (!seen.insert(cid).second) continue;
      const bool node = cid.codec() == ipfs::kCodecDagPb;
      base::Result<std::optional<std::string>> block = Lookup(c, cid, node);
      if (!block.ok()) return block.error();
      if (!block->has_value()) {
        missing = cid;
        return base::OkStatus();
      }
      if (!node) continue;
      base::Result<ipfs::PbNode> decoded = ipfs::DecodeDagPb(**block);
      if (!decoded.ok()) return decoded.error();
      // Links are pushed in reverse so the first is popped next. For root -> {a, sub}, a is
      // checked before sub, and sub's children before any later sibling.
      for (auto link = decoded->links.rbegin(); link != decoded->links.rend(); ++link) todo.push_back(link->cid);
    }
    return base::OkStatus();
  });
  if (!status.ok()) return status.error();
  return missing;
}

}  // namespace velmora::store
