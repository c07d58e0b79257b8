// The walk of a DAG that a commit makes to find out whether every block of
// it is stored, in few round trips: level by level from the root, each
// level's blocks looked up kWalkBatch at a time, the bytes fetched only of
// the dag-pb nodes (whose links lead on), never of the leaves.
#ifndef VELMORA_STORE_POSTGRESQL_DAG_WALK_H_
#define VELMORA_STORE_POSTGRESQL_DAG_WALK_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "base/error.h"
#include "ipfs/cid.h"
#include "store/postgresql/blocks.h"

namespace velmora::store::postgresql {

inline constexpr std::size_t kWalkBatch = 1000;

// Looks a batch of blocks up, as FindBlocks does (the store decides which
// blocks count as stored).
using FindBatch = std::function<base::Status(const std::vector<WantedBlock>&, const FoundBlock&)>;

// The first block of the DAG under `root` that is not stored, taking the
// levels from the root down and each level in link order (dag-pb links,
// HAMT shards included); nothing when the whole DAG is stored. Fails on a
// stored dag-pb node that does not decode, and with the lookup's error.
base::Result<std::optional<ipfs::Cid>> FirstMissing(const ipfs::Cid& root, const FindBatch& find);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_DAG_WALK_H_
