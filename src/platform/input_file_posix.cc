#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "platform/input_file.h"

namespace velmora::platform {
namespace {
class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), directory_(S_ISDIR(st.st_mode)), regular_(S_ISREG(st.st_mode)) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  bool is_directory() const override { return directory_; }
  bool is_regular() const override { return regular_; }

  base::Result<std::size_t> ReadFull(char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd_, buffer + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Error("read " + path_ + ": " + ErrnoText(errno));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  base::Result<std::vector<ListedEntry>> List() override {
    // fdopendir takes over the descriptor it is given, so give it a copy.
    const int dup_fd = ::dup(fd_);
    if (dup_fd < 0) return base::Error("readdir " + path_ + ": " + ErrnoText(errno));
    DIR* dir = ::fdopendir(dup_fd);
    if (dir == nullptr) {
      const int err = errno;
      ::close(dup_fd);
      return base::Error("readdir " + path_ + ": " + ErrnoText(err));
    }
    std::vector<ListedEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* ent = ::readdir(dir);
      if (ent == nullptr) break;
      const char* name = ent->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      ListedEntry entry;
      entry.name = name;
      if (ent->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int err = errno;
          ::closedir(dir);
          return base::Error("lstat " + path_ + "/" + entry.name + ": " + ErrnoText(err));
        }
        entry.is_directory = S_ISDIR(st.st_mode);
      } else {
        entry.is_directory = ent->d_type == DT_DIR;
      }
      entries.push_back(std::move(entry));
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return base::Error("readdir " + path_ + ": " + ErrnoText(err));
    return entries;
  }

 private:
  int fd_;
  std::string path_;
  bool directory_;
  bool regular_;
};

}  // namespace

base::Result<std::unique_ptr<InputFile>> InputFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("open " + path + ": " + ErrnoText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Error("stat " + path + ": " + ErrnoText(err));
  }
  return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path, st));
}

base::Result<std::string> ReadFileRange(const std::string& path, std::uint64_t offset,
                                        std::size_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("open " + path + ": " + ErrnoText(errno));
  std::string data(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, data.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Error("read " + path + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A shorter file keeps what was read; the caller's hash check reports it.
  data.resize(done);
  return data;
}

}  // namespace velmora::platform
