// Writing CARv1 sections, and the whole stream of a DAG.
#ifndef VELMORA_CAR_CAR_WRITER_H_
#define VELMORA_CAR_CAR_WRITER_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ipfs/block_source.h"
#include "ipfs/cid.h"

namespace velmora::car {

// Appends the header section naming `root` (59 bytes for a 36-byte CID).
void AppendHeaderSection(std::string* out, const ipfs::Cid& root);
// Appends the section of a block: length, CID bytes, block bytes.
void AppendBlockSection(std::string* out, const ipfs::Cid& cid, std::string_view data);

// Receives the stream's bytes in order; a failure stops the writing.
using WriteFn = std::function<base::Status(std::string_view)>;

// Writes the DAG under `root` as one CARv1 stream: the header, then every
// distinct block once, depth first in pre-order and link order, at its first
// occurrence. The header goes out as two writes (its length, its payload),
// each block section as three (length, CID, bytes). A block missing from the
// store stops the stream with the store's error; a failed header write gives
// "failed to write car header: <cause>", any other failed write its own
// error. `source` is only read.
base::Status WriteCar(const ipfs::BlockSource& source, const ipfs::Cid& root, const WriteFn& write);

// The whole stream of WriteCar in memory.
base::Result<std::string> CarStream(const ipfs::BlockSource& source, const ipfs::Cid& root);

}  // namespace velmora::car

#endif  // VELMORA_CAR_CAR_WRITER_H_
