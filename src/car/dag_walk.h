// A depth-first walk of a DAG over a BlockSource: every distinct block once,
// in pre-order and link order, at its first occurrence. The CAR writer and
// the gateway's CAR answer pull blocks from it one at a time.
//
// The walk holds the links of the nodes on the current path and the set of
// CIDs seen; one block's bytes at a time. Used by one thread; the source must
// outlive it.
#ifndef VELMORA_CAR_DAG_WALK_H_
#define VELMORA_CAR_DAG_WALK_H_

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::car {

struct WalkedBlock {
  ipfs::Cid cid;
  std::string bytes;
};

class DagWalk {
 public:
  DagWalk(const ipfs::BlockSource* source, ipfs::Cid root);

  // The next block, nullopt after the last. A block the source cannot give
  // fails with the source's error; a dag-pb block that does not decode with
  // the decoder's. Only dag-pb blocks have links; raw and other codecs are
  // leaves.
  base::Result<std::optional<WalkedBlock>> Next();

 private:
  struct Frame {
    std::vector<ipfs::Link> links;
    std::size_t next = 0;
  };

  base::Result<std::optional<WalkedBlock>> Visit(const ipfs::Cid& cid);

  const ipfs::BlockSource* source_;
  ipfs::Cid root_;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::unordered_set<ipfs::Cid, ipfs::CidHash> visited_;
};

}  // namespace velmora::car

#endif  // VELMORA_CAR_DAG_WALK_H_
