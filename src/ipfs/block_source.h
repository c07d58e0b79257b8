// Where blocks are read from: the in-memory store of one pin, or a database
// of stored blocks. Readers of DAGs (the CAR walk, the UnixFS reader) take a
// BlockSource so they work over either.
#ifndef VELMORA_IPFS_BLOCK_SOURCE_H_
#define VELMORA_IPFS_BLOCK_SOURCE_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "ipfs/cid.h"

namespace velmora::ipfs {

class BlockSource {
 public:
  static constexpr const char* kNotFound = "not found";
  // Begins the text of an error that says the source cannot be reached for
  // now (its database is away): the same read may succeed later.
  static constexpr std::string_view kUnavailable = "database unavailable: ";

  virtual ~BlockSource() = default;
  // The block's bytes; Error(kNotFound) when the source does not hold it.
  // Safe to call from several threads at once.
  virtual base::Result<std::string> Get(const Cid& cid) const = 0;
};

// Whether `error` says that a source could not be reached for now.
inline bool Unavailable(const base::Error& error) { return error.message().starts_with(BlockSource::kUnavailable); }

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_BLOCK_SOURCE_H_
