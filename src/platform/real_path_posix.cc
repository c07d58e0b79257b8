#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/error_text.h"
#include "platform/real_path.h"

namespace velmora::platform {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { ::free(p); }
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  return EntryKind::kOther;
}

}  // namespace

base::Result<RealTarget> Resolve(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
  if (!real) return base::Error(ErrnoText(errno));
  struct stat st {};
  if (::stat(real.get(), &st) != 0) return base::Error(ErrnoText(errno));
  return RealTarget{real.get(), KindOf(st.st_mode)};
}

bool PathWithin(std::string_view path, std::string_view dir) {
  if (!path.starts_with(dir)) return false;
  if (path.size() == dir.size()) return true;
  return dir.ends_with('/') || path[dir.size()] == '/';
}

}  // namespace velmora::platform
