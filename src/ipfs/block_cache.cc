#include "ipfs/block_cache.h"

#include <utility>

namespace velmora::ipfs {

base::Result<std::string> BlockCache::Get(const Cid& cid) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = index_.find(cid);
    if (found != index_.end()) {
      order_.splice(order_.begin(), order_, found->second);
      return found->second->data;
    }
  }
  // Read outside the lock: other readers go on meanwhile. Two threads that
  // miss the same block both read it; the second finds it kept.
  base::Result<std::string> block = source_.Get(cid);
  if (!block.ok() || block->size() > max_block_ || block->size() > budget_) return block;
  std::lock_guard<std::mutex> lock(mu_);
  if (index_.count(cid) != 0) return block;
  order_.push_front(Entry{cid, *block});
  index_.emplace(cid, order_.begin());
  held_ += block->size();
  while (held_ > budget_) {
    Entry& oldest = order_.back();
    held_ -= oldest.data.size();
    index_.erase(oldest.cid);
    order_.pop_back();
  }
  return block;
}

}  // namespace velmora::ipfs
