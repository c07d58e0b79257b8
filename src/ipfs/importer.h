// The content import: one open file or directory into a UnixFS DAG in a
// BlockStore, under an unnamed wrapping directory.
//
// Fixed settings: 1 MiB chunks, raw leaves, the balanced layout with at most
// 1024 links, CIDv1 sha2-256, plain directory nodes until the estimated size
// reaches 262144, then a HAMT. Hidden and empty entries are included unless
// the rules leave them out; links and special entries below the top follow
// ipfs/import_rules.h.
//
// Leaves of regular files are stored as references to the file; leaves of
// anything else as bytes. Chunks are hashed on a ChunkHasher's threads while
// the next ones are read; the DAG is the same as a sequential import's.
// Each directory's node is built as soon as its walk has ended and its files
// are hashed, and its staging entries are dropped then, so memory is the
// store (nodes and leaf references) plus the directories still in progress.
//
// An Importer is used once, by one thread. The store must outlive it.
#ifndef VELMORA_IPFS_IMPORTER_H_
#define VELMORA_IPFS_IMPORTER_H_

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/progress_counts.h"
#include "ipfs/block_store.h"
#include "ipfs/chunk_hasher.h"
#include "ipfs/import_rules.h"
#include "ipfs/node_info.h"
#include "ipfs/staging_dir.h"
#include "platform/input_file.h"

namespace velmora::ipfs {

class Importer {
 public:
  // `threads` hashing threads; 0 means one per core.
  explicit Importer(BlockStore* store, unsigned threads = 0);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Imports `item`, named `name`, which lies in the directory `parent`
  // (absolute, UTF-8), under `rules`, and returns the wrapping directory's
  // node. The importer takes over the open item. Any failure (a listing, an
  // open, a read, a refusal of the rules, a HAMT collision) fails the
  // import, and nothing after it is read.
  base::Result<NodeInfo> Import(std::unique_ptr<platform::InputFile> item, const std::string& name,
                                const std::string& parent, ImportRules rules = {});

  // The wrapping directory once Import has succeeded; "no staging root"
  // before.
  base::Result<const StagingDir*> StagingRoot() const;

  // The number of file bytes read so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

  // Reports the bytes of each chunk read and each file read to its end into
  // `counts` (nullptr: no reports), which must outlive Import.
  void set_progress(base::ProgressCounts* counts) { progress_ = counts; }

 private:
  // A file whose chunks are being hashed. Lives in `pending_` until its
  // node is placed in its directory.
  struct PendingFile {
    StagingDir* dir = nullptr;
    std::size_t index = 0;
    std::shared_ptr<const std::string> path;
    bool repeatable = false;
    std::uint64_t next_offset = 0;  // of the next chunk to read
    std::uint64_t committed = 0;    // chunks handed to the hasher
    bool read_done = false;
    std::vector<NodeInfo> leaves;
    std::list<PendingFile>::iterator self;
  };

  // Where an entry is: the path it is read by, its real path (the one a
  // followed link leads to; "" for a file item whose real path cannot be
  // had, such as a pipe) and its path inside the item ("" for the item).
  struct Place {
    std::string path;
    std::string real;
    std::string rel;
  };

  base::Status AddDirectory(platform::InputFile* handle, const Place& place, StagingDir* dir);
  // The entry `name` of the directory at `parent`, as the rules decide.
  base::Status AddListed(const platform::ListedEntry& entry, const Place& parent, StagingDir* dir);
  base::Status AddFile(platform::InputFile* handle, std::string name, const Place& place, StagingDir* dir);
  // The entry at `rel` inside the item as the user names it.
  std::string Shown(const std::string& rel) const;
  // A failure of `place` to be read: "<shown>: <reason>".
  base::Error ReadFailure(const Place& place, const base::Error& error) const;
  // The error that refuses the entry at `rel`: "<shown> <why>; not publishing it".
  base::Error Refusal(const std::string& rel, const std::string& why) const;
  void OnHashed(void* tag, const Cid& cid, std::string_view bytes);
  void FinishIfComplete(PendingFile* file);
  // Builds `dir` and then each parent that this completes, up to but not
  // including the wrapping directory. A failure is kept in `failure_`.
  void Settle(StagingDir* dir);

  BlockStore* store_;
  ChunkHasher hasher_;
  ImportRules rules_;
  std::string root_real_;              // the item's real path
  std::vector<std::string> walking_;   // real paths of the directories being walked, outermost first
  std::list<PendingFile> pending_;
  std::unique_ptr<StagingDir> root_;
  std::optional<base::Error> failure_;  // from building a directory after a hash
  bool finalised_ = false;
  std::uint64_t bytes_read_ = 0;
  base::ProgressCounts* progress_ = nullptr;
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_IMPORTER_H_
