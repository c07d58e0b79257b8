// Whole-file writes on Windows. Windows has no permission bits: a file's
// access follows the access-control list it inherits from its directory
// (for the configuration files, the user's own home directory), so `mode`
// is not used and a secret file needs no narrowing of its bits.
#include <windows.h>

#include "platform/files.h"
#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

base::Status Write(const std::string& path, std::string_view data) {
  const std::wstring wide = Widen(path);
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Windows refuses to open a directory as a file with "access denied";
    // say what is in the way, as the other systems do.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return base::Error("open " + path + ": is a directory");
    }
    return base::Error("open " + path + ": " + WinReason(err));
  }
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(file);
      return base::Error("write " + path + ": " + WinReason(err));
    }
    p += written;
    left -= written;
  }
  if (!::CloseHandle(file)) return base::Error("close " + path + ": " + WinReason(::GetLastError()));
  return base::OkStatus();
}

}  // namespace

base::Status WriteFile(const std::string& path, std::string_view data, unsigned /*mode*/) {
  return Write(path, data);
}

base::Status WriteSecretFile(const std::string& path, std::string_view data) { return Write(path, data); }

}  // namespace velmora::platform
