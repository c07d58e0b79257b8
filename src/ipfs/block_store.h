// The in-memory block store of one pin: CID -> block.
//
// DAG-PB nodes are held as bytes. A raw leaf cut from a regular file is held
// as a reference (file, offset, length): its bytes are read again on Get and
// hashed again, so a file changed after packing is caught. Leaves of anything
// that cannot be read twice (a pipe, a device) are held as bytes.
//
// Thread safety: one mutex guards every operation; Get of a file reference
// reads the file outside the lock. Putting a present CID changes nothing.
#ifndef VELMORA_IPFS_BLOCK_STORE_H_
#define VELMORA_IPFS_BLOCK_STORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::ipfs {

// A link of a dag-pb node as stored: the child, its name, its cumulative size.
struct Link {
  Cid cid;
  std::string name;
  std::uint64_t tsize = 0;
};

// A file whose leaf could not be read again as it was packed.
struct StaleFile {
  std::string path;
  bool changed = false;  // its bytes differ; false: it could not be read
};

class BlockStore : public BlockSource {
 public:

  // Stores a block held as bytes.
  void Put(const Cid& cid, std::string bytes);
  // Stores a raw leaf as `length` bytes of the regular file `path` (UTF-8)
  // from `offset`.
  void PutFileRef(const Cid& cid, std::shared_ptr<const std::string> path,
                  std::uint64_t offset, std::uint32_t length);

  bool Has(const Cid& cid) const;
  // The block's bytes, Error(kNotFound) when absent. A file reference is read
  // again and hashed: bytes that no longer match give "mismatch in content
  // integrity, name: <cid>, data: <cid of the bytes read>"; a failed read
  // gives the read's error. The first such file is kept for stale_file().
  base::Result<std::string> Get(const Cid& cid) const override;
  // The first file whose leaf Get could not give, if any.
  std::optional<StaleFile> stale_file() const;
  // The length of the block's bytes, without reading a file reference.
  base::Result<std::uint64_t> Size(const Cid& cid) const;
  // The links of a stored block: a dag-pb node's links in encoded order; a
  // raw leaf has none.
  base::Result<std::vector<Link>> Links(const Cid& cid) const;

  std::size_t size() const;

 private:
  struct FileRef {
    std::shared_ptr<const std::string> path;
    std::uint64_t offset;
    std::uint32_t length;
  };
  struct Entry {
    std::string bytes;  // a node or an unrepeatable leaf
    FileRef ref;        // used when ref.path is set
  };

  // Keeps `file` as the stale file unless one is kept already.
  void KeepStale(StaleFile file) const;

  mutable std::mutex mu_;  // guards blocks_ and stale_
  std::unordered_map<Cid, Entry, CidHash> blocks_;
  mutable std::optional<StaleFile> stale_;
};

}  // namespace velmora::ipfs

#endif  // VELMORA_IPFS_BLOCK_STORE_H_
