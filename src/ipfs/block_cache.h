// A BlockSource that keeps the small blocks it has read from another one in
// memory, most recently used first, up to a budget of bytes. A block never
// changes under its CID, so what is kept is never stale. Large blocks (the
// leaves of big files, read once each as they stream) pass through
// uncached, so one large download does not push out every small file.
//
// Thread safety: Get may be called from several threads at once; the
// source must allow that too.
#ifndef VELMORA_IPFS_BLOCK_CACHE_H_
#define VELMORA_IPFS_BLOCK_CACHE_H_

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::ipfs {

class BlockCache : public BlockSource {
 public:
  // Keeps blocks of at most `max_block` bytes, `budget` bytes in all.
  BlockCache(const BlockSource& source, std::size_t budget, std::size_t max_block)
      : source_(source), budget_(budget), max_block_(max_block) {}

  base::Result<std::string> Get(const Cid& cid) const override;

 private:
  struct Entry {
    Cid cid;
    std::string data;
  };
  using Order = std::list<Entry>;  // most recently used first

  const BlockSource& source_;
  const std::size_t budget_;
  const std::size_t max_block_;
  mutable std::mutex mu_;  // guards the three below
  mutable Order order_;
  mutable std::unordered_map<Cid, Order::iterator, CidHash> index_;
  mutable std::size_t held_ = 0;  // bytes of the kept blocks' data
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_BLOCK_CACHE_H_
