// Reading files and directories for the content import on Windows, through
// the wide-character API so that any name the file system holds can be read.
#include <windows.h>

#include <utility>

#include "platform/input_file.h"
#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kMaxRead = 1u << 30;

HANDLE OpenForReading(const std::string& path) {
  // Backup semantics let CreateFileW open a directory as well as a file.
  return ::CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WinInputFile final : public InputFile {
 public:
  WinInputFile(HANDLE handle, std::string path, bool directory, bool regular)
      : handle_(handle), path_(std::move(path)), directory_(directory), regular_(regular) {}
  ~WinInputFile() override { ::CloseHandle(handle_); }
  WinInputFile(const WinInputFile&) = delete;
  WinInputFile& operator=(const WinInputFile&) = delete;

  bool is_directory() const override { return directory_; }
  bool is_regular() const override { return regular_; }

  base::Result<std::size_t> ReadFull(char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t want = size - done;
      DWORD got = 0;
      if (!::ReadFile(handle_, buffer + done, want > kMaxRead ? kMaxRead : static_cast<DWORD>(want), &got,
                      nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;  // the writer is gone: the end
        return base::Error("read " + path_ + ": " + WinReason(err));
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  base::Result<std::vector<ListedEntry>> List() override {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW((Widen(path_) + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return std::vector<ListedEntry>();
      return base::Error("readdir " + path_ + ": " + WinReason(err));
    }
    std::vector<ListedEntry> entries;
    do {
      const std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      ListedEntry entry;
      entry.name = Narrow(name);
      // A junction or a symbolic link (to a directory or a file) is a link.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.kind = EntryKind::kLink;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::kDirectory;
      } else {
        entry.kind = EntryKind::kFile;
      }
      entries.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    const DWORD err = ::GetLastError();
    ::FindClose(search);
    if (err != ERROR_NO_MORE_FILES) return base::Error("readdir " + path_ + ": " + WinReason(err));
    return entries;
  }

 private:
  HANDLE handle_;
  std::string path_;
  bool directory_;
  bool regular_;
};

}  // namespace

base::Result<std::unique_ptr<InputFile>> InputFile::Open(const std::string& path) {
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) return base::Error("open " + path + ": " + WinReason(::GetLastError()));
  bool directory = false;
  bool regular = false;
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      return base::Error("stat " + path + ": " + WinReason(err));
    }
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    regular = !directory;
  }
  return std::unique_ptr<InputFile>(std::make_unique<WinInputFile>(handle, path, directory, regular));
}

// A directory's entries on Windows are files, directories and links; a link
// that has taken an entry's place is followed (the import resolved the links
// it found), and anything that is no file on a disk is refused.
base::Result<std::unique_ptr<InputFile>> InputFile::OpenEntry(const std::string& path) {
  base::Result<std::unique_ptr<InputFile>> file = Open(path);
  if (!file.ok()) return file;
  if (!(*file)->is_directory() && !(*file)->is_regular()) {
    return base::Error(std::string(SpecialKindName(EntryKind::kDevice)) + " " + path + ": not a file or directory");
  }
  return file;
}

base::Result<std::string> ReadFileRange(const std::string& path, std::uint64_t offset, std::size_t length) {
  HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) return base::Error("open " + path + ": " + WinReason(::GetLastError()));
  std::string data(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t want = length - done;
    DWORD got = 0;
    if (!::ReadFile(handle, data.data() + done, want > kMaxRead ? kMaxRead : static_cast<DWORD>(want), &got,
                    &where)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      ::CloseHandle(handle);
      return base::Error("read " + path + ": " + WinReason(err));
    }
    if (got == 0) break;
    done += got;
  }
  ::CloseHandle(handle);
  // A shorter file keeps what was read; the caller's hash check reports it.
  data.resize(done);
  return data;
}

}  // namespace velmora::platform
