// The balanced layout of a file: leaves under file nodes of at most 1024
// links, filled depth by depth, so that a file of one chunk is its leaf, of
// 2 to 1024 chunks one node over its leaves, and of 1025 chunks a node over
// a full node and a node with one leaf.
#ifndef VELMORA_IPFS_FILE_LAYOUT_H_
#define VELMORA_IPFS_FILE_LAYOUT_H_

#include <cstddef>
#include <vector>

#include "ipfs/block_store.h"
#include "ipfs/node_info.h"

namespace velmora::ipfs {

inline constexpr std::size_t kMaxFileLinks = 1024;

// The root of the file whose leaves, already stored, are `leaves` in file
// order; every file node made on the way is put into `store`. No leaves is
// the empty file: its root is the empty raw leaf, which is stored too.
NodeInfo BuildFileLayout(const std::vector<NodeInfo>& leaves, BlockStore* store);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_FILE_LAYOUT_H_
