// The head of the pin road: packs a file or directory into a UnixFS DAG in a
// fresh in-memory block store and shows its root CID.
#ifndef VELMORA_CMD_PACK_PATH_H_
#define VELMORA_CMD_PACK_PATH_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "ipfs/block_store.h"
#include "ipfs/cid.h"

namespace velmora::cmd {

// The ignore file read at the top of a folder being packed (and, for
// `deploy`, beside the project file too). It is never published itself.
inline constexpr char kIgnoreFileName[] = ".velmoraignore";

struct PackOptions {
  // An ignore file whose patterns come before those of the folder's own
  // (deploy's, beside velmora.config.json); "" for none. Both are read
  // relative to the folder being packed; a missing file has no patterns.
  std::string project_ignore;
  // Lists the files packed before the root CID: one line each, its size in
  // bytes, a space and its path inside the folder (names joined with "/";
  // its own name for a file item), in the DAG's order (names byte-wise,
  // directory by directory); then "🚚 <n> files, <bytes> bytes".
  bool list_files = false;
};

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
//
// Besides: the entries the ignore files name are left out, and so is the
// folder's own ignore file; links, special entries and velmora's own
// configuration directory follow ipfs/import_rules.h; a failure to read
// names the entry and why on standard error ("velmora: public/logo.png:
// permission denied") beside its line; and each entry that often holds
// secrets is warned of on standard error before the root CID is shown.
base::Result<PackedPath> packPath(const std::string& path, const PackOptions& options = {});

}  // namespace velmora::cmd

#endif  // VELMORA_CMD_PACK_PATH_H_
