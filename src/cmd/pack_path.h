// The head of the pin road: packs a file or directory into a UnixFS DAG in a
// fresh in-memory block store and shows its root CID.
#ifndef VELMORA_CMD_PACK_PATH_H_
#define VELMORA_CMD_PACK_PATH_H_

#include <memory>
#include <string>

#include "base/error.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::cmd {

// A packed item: the store holding its DAG (file leaves as references to the
// files, which must stay unchanged until uploaded), its root CID and its
// name, the last element of the absolute path.
struct PackedPath {
  std::unique_ptr<ipfs::BlockStore> store;
  ipfs::Cid root;
  std::string name;
};

// Prints "🚚 Packing data...", imports `path` (relative to the working
// directory unless absolute) and prints "🚚 Root CID generated <cid>". The
// root is the directory itself for a directory and the wrapping directory for
// a file. Each failure prints its line and returns its error: "cannot read
// file/directory", "root addr", "mfs", "rdir", "cdir".
base::Result<PackedPath> packPath(const std::string& path);

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PACK_PATH_H_
