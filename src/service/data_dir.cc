/*
 * Finds, creates and opens velmora-service's data directory, and holds the file lock that lets one
 * serve process at a time own it. DefaultDataDir picks the path, MakeDataDir creates it,
 * OpenDataDir opens the SQLite store inside it, and ServeLock::Take claims "serve.lock" with flock
 * and writes the holder's pid so a later refusal can name it.
 */
#include "service/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/home_dir.h"
#include "store/sqlite/sqlite_store.h"

namespace velmora::service {

base::Result<std::filesystem::path> DefaultDataDir() {
  std::string xdg = base::GetEnv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the HOME fallback is used.
  if (!xdg.empty() && xdg.front() == '/') return std::filesystem::path(xdg) / "velmora-service";
  std::string home = base::GetEnv("HOME");
  if (home.empty()) return base::Error("no data directory: set HOME or XDG_DATA_HOME, or give --data");
  return std::filesystem::path(home) / ".local" / "share" / "velmora-service";
}

base::Status MakeDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // An existing directory is accepted as it is; its permissions are not changed.
  if (std::filesystem::is_directory(dir, ec)) return base::OkStatus();
  std::filesystem::create_directories(dir, ec);
  // Only the last directory gets owner-only permissions; any parents create_directories made keep
  // the default mode.
  if (!ec) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  if (ec) return base::Error("cannot open data directory " + dir.string() + ": " + ec.message());
  return base::OkStatus();
}

base::Result<std::unique_ptr<store::Store>> OpenDataDir(const std::filesystem::path& dir) {
  base::Status made = MakeDataDir(dir);
  if (!made.ok()) return made.error();
  const std::string prefix = "cannot open data directory " + dir.string() + ": ";
  base::Result<std::unique_ptr<store::sqlite::SqliteStore>> store = store::sqlite::SqliteStore::Open(dir / "velmora.db");
  if (!store.ok()) return base::Error(prefix + store.error().message());
  return std::unique_ptr<store::Store>(std::move(*store));
}

base::Result<std::unique_ptr<ServeLock>> ServeLock::Take(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "serve.lock";
  // O_CLOEXEC keeps the lock's descriptor out of child processes, which could otherwise keep the
  // lock held after serve ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::Error("cannot lock data directory " + dir.string() + ": " + std::strerror(errno));
  // LOCK_NB makes a held lock fail at once instead of waiting for the other process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved because pread and close below may overwrite it.
    const int error = errno;
    char holder[32] = {};
    // At most 31 bytes are read, leaving the zeroed last byte of holder untouched.
    const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
    ::close(fd);
    if (error != EWOULDBLOCK) {
      return base::Error("cannot lock data directory " + dir.string() + ": " + std::strerror(error));
    }
    // Trailing newline and spaces are cut, so "4211\n" written by the holder reads back as "4211".
    std::string pid = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : "";
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return base::Error("data directory " + dir.string() + " is served already by process " +
                       (pid.empty() ? "(unknown)" : pid));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncation comes first so a shorter pid cannot leave old digits behind: "123456\n" overwritten
  // by "78\n" alone would read "78\n456\n".
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const int error = errno;
    ::close(fd);
    return base::Error("cannot lock data directory " + dir.string() + ": " + std::strerror(error));
  }
  return std::unique_ptr<ServeLock>(new ServeLock(fd));
}

// Closing the descriptor releases the flock.
ServeLock::~ServeLock() { ::close(fd_); }

}  // namespace velmora::service
