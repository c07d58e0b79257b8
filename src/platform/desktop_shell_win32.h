// The two halves of the start-up check that the program was opened from
// the desktop shell rather than started from a console: who the parent
// process is, and whether that is the shell.
#ifndef VELMORA_PLATFORM_DESKTOP_SHELL_WIN32_H_
#define VELMORA_PLATFORM_DESKTOP_SHELL_WIN32_H_

#include <string>
#include <string_view>

namespace velmora::platform {

// The executable name (no directory) of the process that started this one,
// or "" when it cannot be found (the parent may have ended already).
std::wstring ParentExeName();

// Whether a parent of executable name `parent_exe` is the desktop shell:
// the name is compared exactly, letter case included, with explorer.exe.
bool IsDesktopShell(std::wstring_view parent_exe);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_DESKTOP_SHELL_WIN32_H_
