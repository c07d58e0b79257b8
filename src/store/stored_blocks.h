// The blocks of every stored DAG, keyed by CID, in the database. The caller
// verifies blocks before putting them; a put of blocks is one transaction.
#ifndef VELMORA_STORE_STORED_BLOCKS_H_
#define VELMORA_STORE_STORED_BLOCKS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"
#include "store/sqlite.h"

namespace velmora::store {

struct BlockRef {
  const ipfs::Cid* cid;
  std::string_view data;
};

// Thread safety: as the Database it reads from.
class StoredBlocks : public ipfs::BlockSource {
 public:
  explicit StoredBlocks(Database& db) : db_(db) {}

  base::Result<std::string> Get(const ipfs::Cid& cid) const override;
  // Stores every block in one transaction; blocks already present stay as they are.
  base::Status PutAll(const std::vector<BlockRef>& blocks) const;
  // Walks the DAG from `root` in link order (dag-pb links, HAMT shards
  // included) and returns the first CID it reaches that is not stored;
  // nothing when the whole DAG is. Fails on a stored dag-pb node that does
  // not decode.
  base::Result<std::optional<ipfs::Cid>> FirstMissing(const ipfs::Cid& root) const;

 private:
  Database& db_;
};

}  // namespace velmora::store

#endif  // VELMORA_STORE_STORED_BLOCKS_H_
