// One pass of the tree walk that cuts a DAG into CAR parts.
//
// The walk goes depth first, in pre-order and link order, with no visited
// set: a block reached along two paths is taken twice. A block closes the
// part when the part so far (S bytes) is not empty and S plus the block's
// own bytes exceeds the target; it is still appended, and the next part opens
// with the header and the chain: the root down to the closing block when it
// has links, down to its parent when it has none.
//
// The pending entries and their ancestor chains are kept as one stack of
// frames: a frame is a node with links, with the index of its next link. The
// frames on the stack are always the chain of the block taken last, so the
// walk holds only the path it is on (each frame with its node's links and, in
// building mode, its bytes), never a chain per pending entry.
//
// Planning mode sizes the parts from BlockStore::Size and Links and reads no
// block's bytes. Building mode reads every block with BlockStore::Get (which
// checks a file leaf against its CID) and builds each part's bytes.
//
// The walk reads `store`, which must outlive it. Not thread-safe.
#ifndef VELMORA_CAR_SPLIT_WALK_H_
#define VELMORA_CAR_SPLIT_WALK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::car {

class SplitWalk {
 public:
  enum class Mode { kPlan, kBuild };

  struct Part {
    std::uint64_t size;
    std::string bytes;  // empty when planning
  };

  // Opens the first part (header and root block). In building mode,
  // `planned_sizes` (may be empty) gives the size of each part in turn so
  // that its buffer is allocated once.
  static base::Result<SplitWalk> Start(const ipfs::BlockStore& store, const ipfs::Cid& root,
                                       std::uint64_t target_size, Mode mode,
                                       std::vector<std::uint64_t> planned_sizes);

  // The next part; std::nullopt once the walk is over, and again after that.
  // An error when a block is missing, cannot be read or fails its check.
  base::Result<std::optional<Part>> Next();

 private:
  struct Frame {
    ipfs::Cid cid;
    std::vector<ipfs::Link> links;
    std::size_t next = 0;
    std::uint64_t data_size = 0;
    std::string bytes;  // building mode only
  };

  SplitWalk(const ipfs::BlockStore& store, const ipfs::Cid& root, std::uint64_t target_size, Mode mode,
            std::vector<std::uint64_t> planned_sizes);

  // Takes the block: its bytes (building) or its size (planning), appends its
  // section to the open part and pushes it as a frame when it has links.
  // Returns the size of the block's bytes.
  base::Result<std::uint64_t> Take(const ipfs::Cid& cid);
  void AppendSection(const ipfs::Cid& cid, const std::string& bytes, std::uint64_t data_size);
  // Opens a part: the header and a section for every frame, root first.
  void OpenPart();

  const ipfs::BlockStore* store_;
  ipfs::Cid root_;
  std::uint64_t target_size_;
  Mode mode_;
  std::vector<std::uint64_t> planned_sizes_;
  std::size_t parts_opened_ = 0;
  std::vector<Frame> stack_;
  std::optional<Part> part_;  // the part being filled, if any
  bool open_pending_ = false;  // a part was closed; the next opens on Next()
};

}  // namespace velmora::car

#endif  // VELMORA_CAR_SPLIT_WALK_H_
