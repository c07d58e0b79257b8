// The data directory of velmora-service and the database in it.
#ifndef VELMORA_SERVICE_DATA_DIR_H_
#define VELMORA_SERVICE_DATA_DIR_H_

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "store/store.h"

namespace velmora::service {

// $XDG_DATA_HOME/velmora-service when XDG_DATA_HOME is an absolute path,
// else $HOME/.local/share/velmora-service.
base::Result<std::filesystem::path> DefaultDataDir();

// Creates the directory when absent (readable by its owner only) and opens
// the store in it: the SQLite database "velmora.db". Fails with "cannot open data directory
// DIR: <cause>".
base::Result<std::unique_ptr<store::Store>> OpenDataDir(const std::filesystem::path& dir);

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_DATA_DIR_H_
