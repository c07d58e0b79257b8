/*
 * Writes a POSIX file that must not exist yet, syncing it and deleting it on any failure, and
 * replaces files by rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_text.h"
#include "platform/new_file.h"

namespace velmora::platform {

base::Result<NewFile> WriteNewFile(const std::string& path, const std::string& shown, std::string_view data,
                                   NewFileMode mode) {
  // O_EXCL turns an existing file into a kExists result instead of an overwrite; the mode given to
  // open is still reduced by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode.bits));
  if (fd < 0 && errno == EEXIST) return NewFile::kExists;
  if (fd < 0) return base::Error("open " + shown + ": " + ErrnoText(errno));
  auto fail = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(path.c_str());
    return base::Error(op + (" " + shown) + ": " + ErrnoText(err));
  };
  // When the mode copies an old file's bits, fchmod sets them exactly, past the umask.
  if (mode.exact && ::fchmod(fd, static_cast<mode_t>(mode.bits)) != 0) return fail("chmod", errno);
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // A write interrupted by a signal is retried; short writes advance the pointer until all the
      // data is written.
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("write", errno);
  if (::close(fd) != 0) {
    // errno is saved here because unlink can change it.
    const int err = errno;
    ::unlink(path.c_str());
    return base::Error("close " + shown + ": " + ErrnoText(err));
  }
  return NewFile::kWritten;
}

// rename() swaps the names in one step: a reader opens the old file or the
// new one.
bool ReplacementLocksReaders() { return false; }

base::Status MoveOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::Error("rename " + to + ": " + ErrnoText(errno));
  return base::OkStatus();
}

}  // namespace velmora::platform
