// The small files of the stored DAGs in gzip, as a BlockSource keyed by
// each file's CID, so that an ipfs::BlockCache over it keeps them: a file
// is read and compressed once, and served from memory after that.
//
// Thread safety: Get may be called from several threads at once, as the
// underlying source allows.
#ifndef VELMORA_GATEWAY_GZIPPED_FILES_H_
#define VELMORA_GATEWAY_GZIPPED_FILES_H_

#include <cstdint>
#include <string>

#include "ipfs/block_source.h"

namespace velmora::gateway {

class GzippedFiles : public ipfs::BlockSource {
 public:
  // Compresses files of at most `max_file` bytes read from `blocks`.
  GzippedFiles(const ipfs::BlockSource* blocks, std::uint64_t max_file) : blocks_(blocks), max_file_(max_file) {}

  // The gzip bytes of the file `cid`; "" when they would not be smaller
  // than the file. Fails on anything but a file of at most max_file bytes.
  base::Result<std::string> Get(const ipfs::Cid& cid) const override;

 private:
  const ipfs::BlockSource* blocks_;
  std::uint64_t max_file_;
};

}  // namespace velmora::gateway

#endif  // VELMORA_GATEWAY_GZIPPED_FILES_H_
