// The blocks table: a part's blocks written in one statement, and many
// blocks looked up in one round trip. The data column is bytea kept out of
// line uncompressed (STORAGE EXTERNAL): leaves are mostly random bytes, so
// compressing them would be work for nothing.
#ifndef VELMORA_STORE_POSTGRESQL_BLOCKS_H_
#define VELMORA_STORE_POSTGRESQL_BLOCKS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/postgresql/connection.h"

namespace velmora::store::postgresql {

struct BlockRow {
  std::string_view cid;  // the CID's byte form
  std::string_view data;
};

// Stores `blocks` with one statement; a block already stored stays as it
// is. Every one of them is locked until the transaction ends (a block just
// written is the transaction's own; one stored before is locked FOR NO KEY
// UPDATE), so that the collector, which deletes only blocks it can lock,
// leaves them to the hold the caller is about to record. They are written
// in the order of their CIDs, so that two uploads storing some of the same
// blocks at once take the rows' locks in the same order and never wait on
// each other in a circle.
base::Status PutBlocks(Connection& c, std::vector<BlockRow> blocks);

// One block asked for: its CID's bytes, and whether its bytes are wanted
// (or only whether it is stored).
struct WantedBlock {
  std::string_view cid;
  bool data;
};
// Called with the index in the request of each stored block and its bytes
// ("" unless wanted), which live only during the call.
using FoundBlock = std::function<base::Status(std::size_t index, std::string_view data)>;

// Looks `wanted` up with one statement. `found` is called once for each
// stored block, in no particular order, one row at a time (the rows are
// never all in memory at once); an error from it ends the lookup.
base::Status FindBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const FoundBlock& found);

// As FindBlocks, counting only the blocks that the upload request
// `request_id` holds or a committed pin of the user `uid` reaches.
base::Status FindHeldBlocks(Connection& c, const std::vector<WantedBlock>& wanted, const std::string& request_id,
                            const std::string& uid, const FoundBlock& found);

}  // namespace velmora::store::postgresql

#endif  // VELMORA_STORE_POSTGRESQL_BLOCKS_H_
