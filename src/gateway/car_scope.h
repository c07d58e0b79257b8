// The CAR a trustless request gets: a CARv1 whose header names the
// request's root, then the blocks read to resolve its path, then the
// blocks its dag-scope takes below the path's end, depth first in link
// order, each block once, blocks of identity CIDs left out (their bytes are
// in the CID). Written a block at a time as the server asks.
//
// Scopes below the path's end: kBlock, its block alone; kEntity, what a
// UnixFS entity needs (a file's whole DAG, or only the blocks that hold a
// byte range of it; a sharded directory's shards; nothing else); kAll,
// the whole DAG.
#ifndef VELMORA_GATEWAY_CAR_SCOPE_H_
#define VELMORA_GATEWAY_CAR_SCOPE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "gateway/message.h"
#include "gateway/negotiation.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::gateway {

struct CarPlan {
  ipfs::Cid root;                // named in the header
  std::vector<ipfs::Cid> path;   // read to resolve the path, before its end
  ipfs::Cid terminus;            // the path's end
  DagScope scope = DagScope::kAll;
  // With kEntity on a file: only the blocks that hold bytes first..last
  // (inclusive) of it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
};

// The source must outlive the body. A block the source lacks ends the body
// with its error, after the status has gone: the client sees a short CAR.
class ScopedCarBody : public Body {
 public:
  ScopedCarBody(const ipfs::BlockSource* source, CarPlan plan);
  base::Result<std::string> Next() override;

 private:
  struct Pending {
    ipfs::Cid cid;
    std::uint64_t start = 0;  // the file offset where a file node's bytes begin
  };

  // Appends the section of `pending` to `out` (unless sent before) and,
  // when `follow`, stacks the children the scope takes.
  base::Status Visit(const Pending& pending, bool follow, std::string* out);

  const ipfs::BlockSource* source_;
  CarPlan plan_;
  bool header_sent_ = false;
  std::size_t next_path_ = 0;
  std::vector<Pending> stack_;  // the next block to visit on top
  std::unordered_set<ipfs::Cid, ipfs::CidHash> sent_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_CAR_SCOPE_H_
