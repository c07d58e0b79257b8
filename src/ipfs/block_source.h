// Where blocks are read from: the in-memory store of one pin, or a database
// of stored blocks. Readers of DAGs (the CAR walk, the UnixFS reader) take a
// BlockSource so they work over either.
#ifndef VELMORA_IPFS_BLOCK_SOURCE_H_
#define VELMORA_IPFS_BLOCK_SOURCE_H_

#include <string>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::ipfs {

class BlockSource {
 public:
  static constexpr const char* kNotFound = "not found";

  virtual ~BlockSource() = default;
  // The block's bytes; Error(kNotFound) when the source does not hold it.
  // Safe to call from several threads at once.
  virtual base::Result<std::string> Get(const Cid& cid) const = 0;
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_BLOCK_SOURCE_H_
