// One node of a UnixFS DAG as the read side sees it: a raw leaf is file data
// without links; a dag-pb node carries its links and its decoded Data.
#ifndef VELMORA_IPFS_UNIXFS_NODE_H_
#define VELMORA_IPFS_UNIXFS_NODE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"
#include "ipfs/unixfs.h"

namespace velmora::ipfs {

// Failures of the read side that mean "no such thing" rather than a broken
// store; the gateway answers them with 404.
inline constexpr const char* kErrNoSuchName = "no link by that name";
inline constexpr const char* kErrNotDirectory = "not a directory";

// Whether `error` says the path names nothing (kErrNoSuchName or
// kErrNotDirectory) rather than that reading failed.
inline bool IsNoSuchPath(const base::Error& error) {
  return error.message() == kErrNoSuchName || error.message() == kErrNotDirectory;
}

struct UnixfsNode {
  Cid cid;
  UnixfsData data;          // a raw leaf reads as kRaw with its bytes as data
  std::vector<Link> links;  // in encoded order

  bool is_directory() const {
    return data.type == UnixfsType::kDirectory || data.type == UnixfsType::kHamtShard;
  }
  bool is_file() const { return data.type == UnixfsType::kFile || data.type == UnixfsType::kRaw; }
  // The bytes of a file node: its filesize, else its own data and its
  // children's blocksizes; 0 for anything else.
  std::uint64_t file_size() const;
};

// Reads and decodes `cid` from `source`. Codecs other than raw and dag-pb
// fail with "unixfs: unsupported codec".
base::Result<UnixfsNode> LoadNode(const BlockSource& source, const Cid& cid);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_UNIXFS_NODE_H_
