// What a parent needs of a finished node: its CID, its cumulative size (the
// Tsize of a link to it) and the number of file bytes below it.
#ifndef VELMORA_IPFS_NODE_INFO_H_
#define VELMORA_IPFS_NODE_INFO_H_

#include <cstdint>

#include "ipfs/cid.h"

namespace velmora::ipfs {

struct NodeInfo {
  Cid cid;
  std::uint64_t tsize = 0;     // a leaf's length; a node's encoded length plus its links' Tsize
  std::uint64_t filesize = 0;  // a leaf's length; a file node's filesize; 0 for directories
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_NODE_INFO_H_
