// The importer's view of the directories being built. The root is the
// unnamed wrapping directory; each entry is a file (its finished node, which
// may arrive after the entry was added, once its chunks are hashed) or a
// directory (pending until its own node is built).
//
// A directory is complete once its walk has ended and every entry has its
// node; the importer then builds its node (Build), hands it to the parent
// (SetNode) and drops it, so only the directories still being walked or
// hashed are held in memory.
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
  std::unique_ptr<StagingDir> dir;  // a directory whose node is not built yet
};

class StagingDir {
 public:
  // The wrapping directory: no parent.
  StagingDir() = default;
  StagingDir(StagingDir* parent, std::size_t index) : parent_(parent), index_(index) {}

  // Makes room for `count` more entries.
  void Reserve(std::size_t count) { entries_.reserve(entries_.size() + count); }
  // Adds a file entry whose node comes later through SetNode; returns its index.
  std::size_t AddFile(std::string name);
  // Adds an empty directory entry and returns it; it lives until its node
  // is set in this directory.
  StagingDir* AddDir(std::string name);
  // Sets the node of entry `index` (dropping a directory held there).
  void SetNode(std::size_t index, const NodeInfo& node);
  // The walk of this directory's listing has ended.
  void EndWalk();

  bool complete() const { return unfinished_ == 0; }
  StagingDir* parent() const { return parent_; }
  std::size_t index() const { return index_; }

  // Whether the entries' estimated size, sum(name bytes + 36), makes this a HAMT.
  bool sharded() const;

  // Builds and stores the node of a complete directory (plain or HAMT).
  // Fails on a duplicate name or a HAMT that cannot separate two names.
  base::Result<NodeInfo> Build(BlockStore* store);

  // The entry called `name`, or nullptr.
  const StagingEntry* Find(const std::string& name) const;

 private:
  StagingDir* parent_ = nullptr;
  std::size_t index_ = 0;
  std::vector<StagingEntry> entries_;
  std::uint64_t estimated_size_ = 0;
  std::size_t unfinished_ = 1;  // entries without a node, plus the walk
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_STAGING_DIR_H_
