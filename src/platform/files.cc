/*
 * Implements whole-file reads and writes over the per-system NewFile primitives. A write goes to a
 * randomly named hidden file beside the target, which MoveOver then moves over it; if the name is
 * taken, a new one is drawn. Reads retry an open refused for permission only where the system's
 * replacement locks readers.
 */
#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <system_error>

#include "base/slash_path.h"
#include "platform/error_text.h"
#include "platform/new_file.h"

namespace velmora::platform {
namespace {

// A name for a new file beside `path`, hidden and unlikely to be taken:
// "<dir>/.<name>.tmp-<16 hex digits>".
std::string TemporaryBeside(const std::string& path) {
  // One generator per thread, seeded once, so threads draw names without sharing state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(random()));
  const std::filesystem::path p = base::Utf8Path(path);
  return base::PathUtf8(p.parent_path() / base::Utf8Path("." + base::PathUtf8(p.filename()) + suffix));
}

constexpr int kNameAttempts = 8;
// A file being replaced is open again within moments; one that stays locked
// for a second is not readable.
constexpr int kOpenAttempts = 100;

// Writes `data` whole to a new file beside `path` with `mode`, then moves it
// over `path`.
base::Status WriteWhole(const std::string& path, std::string_view data, NewFileMode mode) {
  std::error_code ec;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = TemporaryBeside(path);
    base::Result<NewFile> written = WriteNewFile(temporary, path, data, mode);
    if (!written.ok()) return written.error();
    // A name that is already taken draws a new one, up to kNameAttempts times, and then the write
    // fails with "file exists".
    if (*written == NewFile::kExists) continue;
    base::Status replaced = MoveOver(temporary, path);
    // On a failed move, the temporary is removed so no hidden file is left behind; the move error
    // is returned.
    if (!replaced.ok()) std::filesystem::remove(base::Utf8Path(temporary), ec);
    return replaced;
  }
  return base::Error("open " + path + ": file exists");
}

}  // namespace

base::Result<std::string> ReadFile(const std::string& path) {
  std::filesystem::path p = base::Utf8Path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    return base::Error("read " + path + ": is a directory");
  }
  std::ifstream in;
  for (int attempt = 1;; ++attempt) {
    in.open(p, std::ios::binary);
    if (in) break;
    (void)std::filesystem::status(p, ec);
    // A failed open whose status still reads cleanly is treated as permission denied, so it can be
    // retried.
    if (!ec) ec = std::make_error_code(std::errc::permission_denied);
    // Retries happen only where replacement locks readers, every 10 ms, so 100 attempts take about
    // a second.
    if (ec != std::errc::permission_denied || !ReplacementLocksReaders() || attempt == kOpenAttempts) {
      return base::Error("open " + path + ": " + ErrorText(ec));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return base::Error("read " + path + ": input/output error");
  return data;
}

base::Status WriteFile(const std::string& path, std::string_view data, unsigned mode) {
  std::error_code ec;
  const std::filesystem::file_status old = std::filesystem::status(base::Utf8Path(path), ec);
  if (std::filesystem::is_directory(old)) return base::Error("open " + path + ": is a directory");
  if (std::filesystem::is_regular_file(old)) {
    // Keeps the old file's permission bits, masked to 0777 and applied exactly; a missing target
    // uses `mode` under the umask.
    return WriteWhole(path, data, {static_cast<unsigned>(old.permissions()) & 0777u, true});
  }
  return WriteWhole(path, data, {mode, false});
}

base::Status WriteSecretFile(const std::string& path, std::string_view data) {
  std::error_code ec;
  if (std::filesystem::is_directory(base::Utf8Path(path), ec)) return base::Error("open " + path + ": is a directory");
  return WriteWhole(path, data, {0600, false});
}

base::Status MakeDirs(const std::string& path) {
  std::filesystem::path p = base::Utf8Path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return base::OkStatus();
  std::filesystem::path parent = p.parent_path();
  // The parent check stops the recursion at a root, whose parent_path is itself, and at a bare
  // name.
  if (!parent.empty() && parent != p) {
    base::Status up = MakeDirs(base::PathUtf8(parent));
    if (!up.ok()) return up;
  }
  if (std::filesystem::create_directory(p, ec)) return base::OkStatus();
  if (std::filesystem::is_directory(p)) return base::OkStatus();  // made by another thread
  // A false return with no error code means something other than a directory holds the path, so it
  // is reported as "file exists".
  if (!ec) ec = std::make_error_code(std::errc::file_exists);
  return base::Error("mkdir " + path + ": " + ErrorText(ec));
}

PathState StatPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::symlink_status(base::Utf8Path(path), ec);
  // symlink_status looks at a link itself, so a dangling link counts as present; not_found is
  // checked before ec because a missing path also sets ec.
  if (st.type() == std::filesystem::file_type::not_found) return PathState::kMissing;
  if (ec) return PathState::kUnknown;
  return PathState::kPresent;
}

base::Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(base::Utf8Path(path), ec);
  if (ec) return base::Error("remove " + path + ": " + ErrorText(ec));
  return base::OkStatus();
}

}  // namespace velmora::platform
