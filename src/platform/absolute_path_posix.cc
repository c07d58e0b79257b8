/*
 * Makes a POSIX path absolute: a relative one is joined to the working directory, then the cleaned
 * result is split at its last slash.
 */
#include "platform/absolute_path.h"

#include <filesystem>
#include <system_error>

#include "base/slash_path.h"

namespace velmora::platform {

AbsolutePath MakeAbsolute(const std::string& path) {
  AbsolutePath abs;
  if (!path.empty() && path.front() == '/') {
    abs.path = base::CleanSlashPath(path);
  } else {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return abs;
    abs.path = base::CleanSlashPath(base::PathUtf8(cwd) + "/" + path);
  }
  const std::size_t slash = abs.path.rfind('/');
  abs.name = abs.path.substr(slash + 1);
  // A slash at index 0 means the parent is the root, so "/top" gives parent "/".
  abs.parent = slash == 0 ? "/" : abs.path.substr(0, slash);
  return abs;
}

}  // namespace velmora::platform
