// A walk of a stored DAG from its root, level by level, so that a store can
// look up each level's blocks in one batch (one query, one round trip).
#ifndef VELMORA_STORE_DAG_WALK_H_
#define VELMORA_STORE_DAG_WALK_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::store {

// What a store knows of one block it was asked about.
struct Looked {
  bool present = false;
  std::string node;  // a present dag-pb block's bytes; "" for any other block
};

// Looks up every CID of `cids` (distinct) and answers in the same order.
using LookupBlocks = std::function<base::Result<std::vector<Looked>>(std::span<const ipfs::Cid> cids)>;

struct Walked {
  // Every distinct block reached; when one is missing, those of the levels
  // above it.
  std::vector<ipfs::Cid> reached;
  std::optional<ipfs::Cid> missing;  // the first block not present, in link order within its level
};

// Walks the DAG of `root` through its dag-pb links (HAMT shards included).
// Stops at the first level holding a missing block. Fails on a present
// dag-pb block that does not decode.
base::Result<Walked> WalkDag(const ipfs::Cid& root, const LookupBlocks& lookup);

}  // namespace velmora::store

#endif  // VELMORA_STORE_DAG_WALK_H_
