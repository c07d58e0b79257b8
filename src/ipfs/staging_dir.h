// The importer's view of the directories being built. The root is the
// unnamed wrapping directory; each entry is a file (its finished node, which
// may arrive after the entry was added, once its chunks are hashed) or a
// pending directory. Finalise builds the directory nodes bottom-up.
//
// Owned and used by one thread (the importer's); not thread-safe.
#ifndef VELMORA_IPFS_STAGING_DIR_H_
#define VELMORA_IPFS_STAGING_DIR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ipfs/block_store.h"
#include "ipfs/node_info.h"

namespace velmora::ipfs {

class StagingDir;

struct StagingEntry {
  std::string name;
  Cid cid;                          // the finished node; empty until known
  std::uint64_t tsize = 0;
  std::unique_ptr<StagingDir> dir;  // a directory not yet finalised
};

class StagingDir {
 public:
  // Adds a file entry whose node comes later through SetNode; returns its index.
  std::size_t AddFile(std::string name);
  // Adds an empty directory entry and returns it; it lives as long as this
  // directory or until Finalise.
  StagingDir* AddDir(std::string name);
  void SetNode(std::size_t index, const NodeInfo& node);
  // Makes room for `count` more entries.
  void Reserve(std::size_t count) { entries_.reserve(entries_.size() + count); }

  // Whether the entries' estimated size, sum(name bytes + 36), makes this a HAMT.
  bool sharded() const;

  // Finalises the pending subdirectories, then builds and stores this
  // directory's node (plain or HAMT). Fails on an entry without a node, a
  // duplicate name or a HAMT that cannot separate two names.
  base::Result<NodeInfo> Finalise(BlockStore* store);

  // The entry called `name`, or nullptr.
  const StagingEntry* Find(const std::string& name) const;

 private:
  std::vector<StagingEntry> entries_;
  std::uint64_t estimated_size_ = 0;
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_STAGING_DIR_H_
