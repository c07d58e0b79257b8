// The DAG-PB encoding of this program's nodes: every link carries Hash, Name
// and Tsize (an empty Name is written as 12 00, a zero Tsize as 18 00); the
// links come first, sorted by name with a stable sort, then the Data field,
// which every node of this program carries.
#ifndef VELMORA_IPFS_DAG_PB_H_
#define VELMORA_IPFS_DAG_PB_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/block_store.h"

namespace velmora::ipfs {

struct PbNode {
  std::vector<Link> links;
  bool has_data = false;
  std::string data;
};

// Encodes a node with `links` (sorted here by name, ties keeping their
// order) and the Data field `data`.
std::string EncodeDagPb(std::vector<Link> links, std::string_view data);

// Decodes a node. Links keep their encoded order. Fails with "dag-pb: <reason>"
// on malformed input: a field other than Links (2) and Data (1), a link
// without a Hash, a Hash that is not a CID, Data before a link or twice.
base::Result<PbNode> DecodeDagPb(std::string_view bytes);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_DAG_PB_H_
