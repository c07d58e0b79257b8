/*
 * Resolves a path with realpath(3), which follows every link, then stats the result for its kind;
 * PathWithin compares resolved paths byte for byte.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/entry_kind_posix.h"
#include "platform/error_text.h"
#include "platform/real_path.h"

namespace velmora::platform {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { ::free(p); }
};

}  // namespace

base::Result<RealTarget> Resolve(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
  if (!real) return base::Error(ErrnoText(errno));
  struct stat st {};
  if (::stat(real.get(), &st) != 0) return base::Error(ErrnoText(errno));
  return RealTarget{real.get(), KindOfMode(st.st_mode)};
}

bool PathWithin(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  if (path.size() == dir.size()) return true;
  // A boundary is needed: "/a/bc" is not within "/a/b", while a dir ending in '/', as "/", already
  // ends at one.
  return dir.ends_with('/') || path[dir.size()] == '/';
}

}  // namespace velmora::platform
