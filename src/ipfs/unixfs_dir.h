// Reading UnixFS directories, plain or HAMT-sharded: looking up one name,
// resolving a path of names below a root, listing the entries.
//
// Names are DAG link names, compared byte for byte; they are never file
// system paths. Decoding a URL's percent escapes is the caller's job.
#ifndef VELMORA_IPFS_UNIXFS_DIR_H_
#define VELMORA_IPFS_UNIXFS_DIR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"
#include "ipfs/unixfs_node.h"

namespace velmora::ipfs {

// The child `name` of the directory `dir`. Fails with kErrNoSuchName when
// there is none, kErrNotDirectory when `dir` is no directory, and with the
// store's or the decoder's error otherwise. A sharded directory is walked
// by the hash of `name`, one shard per level; when `shards` is given, the
// CID of each shard read below `dir` is added to it.
base::Result<Cid> LookupChild(const BlockSource& source, const UnixfsNode& dir, std::string_view name,
                              std::vector<Cid>* shards = nullptr);

// What resolving a path read: enough for a client that trusts nothing but
// the root's CID to check every step.
struct PathTrace {
  std::vector<Cid> roots;   // the root, then the CID each name led to
  std::vector<Cid> blocks;  // every block read, in order: the root, shards below it, each child
};

// The node reached from `root` through `names` in turn (none: the root).
// With `trace`, what was read on the way is recorded there, also when the
// path ends in a missing name.
base::Result<UnixfsNode> ResolvePath(const BlockSource& source, const Cid& root,
                                     const std::vector<std::string>& names, PathTrace* trace = nullptr);

struct DirEntry {
  std::string name;
  Cid cid;
  std::uint64_t tsize = 0;  // the link's cumulative size
};

// Every entry of the directory `dir`, sorted by name; the shards of a
// sharded directory are read one at a time.
base::Result<std::vector<DirEntry>> ListDirectory(const BlockSource& source, const UnixfsNode& dir);

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_UNIXFS_DIR_H_
