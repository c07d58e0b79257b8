#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/files.h"

namespace velmora::platform {
namespace {
base::Status Write(const std::string& path, std::string_view data, unsigned mode, bool secret) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return base::Error("open " + path + ": " + ErrnoText(errno));
  if (secret) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
      int err = errno;
      ::close(fd);
      return base::Error("chmod " + path + ": " + ErrnoText(err));
    }
  }
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return base::Error("write " + path + ": " + ErrnoText(err));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return base::Error("close " + path + ": " + ErrnoText(errno));
  return base::OkStatus();
}

}  // namespace

base::Status WriteFile(const std::string& path, std::string_view data, unsigned mode) {
  return Write(path, data, mode, false);
}

base::Status WriteSecretFile(const std::string& path, std::string_view data) {
  return Write(path, data, 0600, true);
}

}  // namespace velmora::platform
