/*
 * Implements InputFile and ReadFileRange with POSIX descriptors. OpenWith opens a path read-only
 * and close-on-exec with the caller's extra flags and fstats the descriptor, so the kind recorded
 * is that of the object opened. Open adds no flags; OpenEntry adds non-blocking and no-follow
 * flags, then refuses anything but a regular file or a directory. PosixInputFile owns the
 * descriptor: ReadFull reads on from its current offset, and List reads the directory through a
 * duplicate. ReadFileRange opens the path anew and reads at explicit offsets.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/entry_kind_posix.h"
#include "platform/error_text.h"
#include "platform/input_file.h"

namespace velmora::platform {
namespace {

// Maps a dirent d_type to an EntryKind; character and block devices both count as kDevice.
EntryKind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_FIFO:
      return EntryKind::kFifo;
    case DT_SOCK:
      return EntryKind::kSocket;
    case DT_CHR:
    case DT_BLK:
      return EntryKind::kDevice;
    default:
      return EntryKind::kOther;
  }
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, std::string path, const struct stat& st)
      : fd_(fd), path_(std::move(path)), mode_(st.st_mode) {}
  // Copying is deleted below, so only one object ever closes the descriptor it was given.
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  bool is_directory() const override { return S_ISDIR(mode_); }
  bool is_regular() const override { return S_ISREG(mode_); }
  mode_t mode() const { return mode_; }

  base::Result<std::size_t> ReadFull(char* buffer, std::size_t size) override {
    std::size_t done = 0;
    // read may return fewer bytes than asked, so the loop runs until size or n == 0; a third
    // 4-byte call on a 10-byte file gets 2 and then 0 and returns 2, and EINTR only restarts the
    // read.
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
      // readdir returns nullptr both at the end and on an error; only errno, cleared here and read
      // after the loop, tells them apart.
      errno = 0;
      const dirent* ent = ::readdir(dir);
      if (ent == nullptr) break;
      const char* name = ent->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      ListedEntry entry;
      entry.name = name;
      // Some file systems leave d_type unknown; fstatat relative to the open directory with
      // AT_SYMLINK_NOFOLLOW then gives the entry's own kind, so a link stays a link.
      if (ent->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int err = errno;
          ::closedir(dir);
          return base::Error("lstat " + path_ + "/" + entry.name + ": " + ErrnoText(err));
        }
        entry.kind = KindOfMode(st.st_mode);
      } else {
        entry.kind = KindOfType(ent->d_type);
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
  mode_t mode_;
};

// Opens `path` with `flags` and reads the metadata of what was opened.
base::Result<std::unique_ptr<PosixInputFile>> OpenWith(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("open " + path + ": " + ErrnoText(errno));
  struct stat st {};
  // The metadata comes from the descriptor, not the path, so it describes exactly what was opened.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Error("stat " + path + ": " + ErrnoText(err));
  }
  return std::make_unique<PosixInputFile>(fd, path, st);
}

}  // namespace

base::Result<std::unique_ptr<InputFile>> InputFile::Open(const std::string& path) {
  auto file = OpenWith(path, 0);
  if (!file.ok()) return file.error();
  return std::unique_ptr<InputFile>(std::move(*file));
}

base::Result<std::unique_ptr<InputFile>> InputFile::OpenEntry(const std::string& path) {
  // O_NONBLOCK keeps a FIFO's open from waiting for a writer, O_NOFOLLOW makes the open fail if
  // the last name is now a symbolic link, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  auto file = OpenWith(path, O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (!file.ok()) return file.error();
  if (!(*file)->is_regular() && !(*file)->is_directory()) {
    // The kind comes from the opened object's mode, e.g. "a FIFO /x/fifo: not a file or
    // directory"; the file is closed as its unique_ptr goes.
    return base::Error(std::string(SpecialKindName(KindOfMode((*file)->mode()))) + " " + path +
                       ": not a file or directory");
  }
  // O_NONBLOCK changes nothing for a regular file or a directory.
  return std::unique_ptr<InputFile>(std::move(*file));
}

base::Result<std::string> ReadFileRange(const std::string& path, std::uint64_t offset,
                                        std::size_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error("open " + path + ": " + ErrnoText(errno));
  std::string data(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // pread reads at offset + done without moving the descriptor's offset; a 10-byte file read
    // from offset 8 for length 5 gives 2 bytes, then 0, so "89".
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
