#include "platform/desktop_shell_win32.h"

#include <windows.h>
#include <tlhelp32.h>

namespace velmora::platform {

std::wstring ParentExeName() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::wstring();
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found = true;
      break;
    }
  }
  std::wstring name;
  if (found) {
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == parent) {
        name = entry.szExeFile;
        break;
      }
    }
  }
  ::CloseHandle(snapshot);
  return name;
}

bool IsDesktopShell(std::wstring_view parent_exe) { return parent_exe == L"explorer.exe"; }

}  // namespace velmora::platform
