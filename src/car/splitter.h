// The tree-walk splitter: cuts the DAG under a root into CAR parts of about
// the target size, one complete CARv1 at a time.
//
// Creation plans the whole walk from the store's sizes and links, without
// reading any leaf's bytes: it fails when a block reachable from the root is
// missing (the store's "not found"), so an incomplete DAG fails before any
// part exists, and it learns the number and sizes of the parts. Each Next()
// then builds one part in memory, reading its blocks from the store; the
// splitter holds no block but the nodes on the walk's current path.
//
// Every part names the root in its header and begins with the root block; it
// carries the whole path from the root to each of its blocks, so the parts
// can be sent in any order. A block reached along several paths goes into
// the parts once per path.
//
// The store must outlive the splitter; it is only read. One thread at a time.
#ifndef VELMORA_CAR_SPLITTER_H_
#define VELMORA_CAR_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "car/split_walk.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::car {

inline constexpr std::uint64_t kTargetPartSize = 10485760;

class Splitter {
 public:
  // Plans the parts of the DAG under `root`. Fails when a block reachable
  // from the root is missing (the store's "not found").
  static base::Result<std::unique_ptr<Splitter>> Create(const ipfs::BlockStore& store, const ipfs::Cid& root,
                                                        std::uint64_t target_size);

  // The next part: one complete CARv1 in memory. std::nullopt = end of
  // stream (and again after it). An error when a part cannot be built (e.g. a
  // leaf whose bytes no longer match its CID); the splitting is then over and
  // every later call gives the same error.
  base::Result<std::optional<std::string>> Next();

  // What the plan knows ahead: the number of parts and the bytes of all parts
  // together.
  std::uint64_t part_count() const { return part_count_; }
  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  Splitter(SplitWalk walk, std::uint64_t part_count, std::uint64_t total_bytes);

  SplitWalk walk_;
  std::uint64_t part_count_;
  std::uint64_t total_bytes_;
  std::optional<base::Error> failure_;
};

}  // namespace velmora::car

#endif  // VELMORA_CAR_SPLITTER_H_
