/*
 * Finds the parent process's executable name from one process snapshot and compares it with the
 * desktop shell's name.
 */
#include "platform/desktop_shell_win32.h"

#include <windows.h>
#include <tlhelp32.h>

#include <optional>

namespace velmora::platform {
namespace {

// The entry of process `pid` in `snapshot`, if it is there.
std::optional<PROCESSENTRY32W> FindProcess(HANDLE snapshot, DWORD pid) {
  PROCESSENTRY32W entry;
  // Process32FirstW requires dwSize to be set to the structure's size before the walk.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::wstring ParentExeName() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring name;
  // Both lookups use the same snapshot; if either fails, the name stays empty, for example when
  // the parent has already exited.
  if (auto self = FindProcess(snapshot, ::GetCurrentProcessId())) {
    if (auto parent = FindProcess(snapshot, self->th32ParentProcessID)) name = parent->szExeFile;
  }
  ::CloseHandle(snapshot);
  return name;
}

bool IsDesktopShell(std::wstring_view parent_exe) { return parent_exe == L"explorer.exe"; }

}  // namespace velmora::platform
