// Real paths on Windows: the path the system reaches when it opens a name
// through every symbolic link and junction on the way.
#include <windows.h>

#include <string>

#include "base/text.h"
#include "platform/real_path.h"
#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "\\?\C:\dir" as "C:\dir" and "\\?\UNC\host\share" as "\\host\share".
std::wstring WithoutLongPrefix(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

base::Result<RealTarget> Resolve(const std::string& path) {
  // No access asked for: the name is opened through its links only to learn
  // where they lead and what is there.
  Handle handle(::CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return base::Error(WinReason(::GetLastError()));
  std::wstring real(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle.get(), real.data(), static_cast<DWORD>(real.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return base::Error(WinReason(::GetLastError()));
    if (n < real.size()) {
      real.resize(n);
      break;
    }
    real.resize(n + 1);
  }
  EntryKind kind = EntryKind::kDevice;
  if (::GetFileType(handle.get()) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info)) return base::Error(WinReason(::GetLastError()));
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kFile;
  }
  return RealTarget{Narrow(WithoutLongPrefix(std::move(real))), kind};
}

// Names that differ only by letter case are one name on Windows' file
// systems as a rule; the real paths come from the system, so ASCII case
// folding suffices. "\\" and "/" both separate (the import adds names with "/").
bool PathWithin(std::string_view path, std::string_view dir) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() < dir.size()) return false;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    const char a = path[i], b = dir[i];
    if (separator(a) && separator(b)) continue;
    if (!base::EqualFoldAscii(std::string_view(&a, 1), std::string_view(&b, 1))) return false;
  }
  if (path.size() == dir.size()) return true;
  return (!dir.empty() && separator(dir.back())) || separator(path[dir.size()]);
}

}  // namespace velmora::platform
