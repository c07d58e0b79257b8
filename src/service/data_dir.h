// The data directory of velmora-service: the database in it, and the lock
// that keeps a second `serve` off it.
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

// Creates the directory when absent, readable by its owner only. Fails with
// "cannot open data directory DIR: <cause>".
base::Status MakeDataDir(const std::filesystem::path& dir);

// Makes the directory as MakeDataDir does and opens the store in it: the SQLite database "velmora.db". Fails with "cannot
// open data directory DIR: <cause>".
base::Result<std::unique_ptr<store::Store>> OpenDataDir(const std::filesystem::path& dir);

// The lock `serve` holds on its data directory for as long as it runs: the
// file "serve.lock" in it (mode 0600) holding the process's id, locked with
// flock. The system lets go of it when the process ends, however it ends.
// Admin commands never take it.
class ServeLock {
 public:
  // Fails with "data directory DIR is served already by process PID" when
  // another process holds the lock, "cannot lock data directory DIR:
  // <cause>" when the file cannot be made.
  static base::Result<std::unique_ptr<ServeLock>> Take(const std::filesystem::path& dir);
  ~ServeLock();
  ServeLock(const ServeLock&) = delete;
  ServeLock& operator=(const ServeLock&) = delete;

 private:
  explicit ServeLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace velmora::service

#endif  // VELMORA_SERVICE_DATA_DIR_H_
