// Whole-file writes on Windows. Windows has no permission bits: a file's
// access follows the access-control list it inherits from its directory
// (for the configuration files, the user's own home directory), so `mode`
// is not used.
#include <windows.h>

#include "platform/new_file.h"
#include "platform/wide_path_win32.h"

namespace velmora::platform {
namespace {

// A reader that has the old file open (another velmora reading the login)
// holds off its replacement for a moment; the move is tried again for
// about a second.
constexpr int kMoveAttempts = 100;
constexpr DWORD kMoveWaitMs = 10;

}  // namespace

base::Result<NewFile> WriteNewFile(const std::string& path, const std::string& shown, std::string_view data,
                                   NewFileMode /*mode*/) {
  const std::wstring wide = Widen(path);
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS) return NewFile::kExists;
    return base::Error("open " + shown + ": " + WinReason(err));
  }
  auto fail = [&](const char* op, DWORD err) {
    ::CloseHandle(file);
    ::DeleteFileW(wide.c_str());
    return base::Error(op + (" " + shown) + ": " + WinReason(err));
  };
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return fail("write", ::GetLastError());
    p += written;
    left -= written;
  }
  if (!::FlushFileBuffers(file)) return fail("write", ::GetLastError());
  if (!::CloseHandle(file)) {
    const DWORD err = ::GetLastError();
    ::DeleteFileW(wide.c_str());
    return base::Error("close " + shown + ": " + WinReason(err));
  }
  return NewFile::kWritten;
}

bool ReplacementLocksReaders() { return true; }

base::Status MoveOver(const std::string& from, const std::string& to) {
  const std::wstring wide_from = Widen(from);
  const std::wstring wide_to = Widen(to);
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return base::OkStatus();
    }
    err = ::GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    ::Sleep(kMoveWaitMs);
  }
  return base::Error("rename " + to + ": " + WinReason(err));
}

}  // namespace velmora::platform
