// Start-up on Windows: a UTF-8 console, byte streams, and the check that the
// program was started from a console rather than opened from the desktop
// shell (which would show its output in a window that closes at once).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/console.h"
#include "platform/desktop_shell_win32.h"
#include "platform/echo_off.h"
#include "platform/startup.h"

namespace velmora::platform {
namespace {

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the window's close
// comes: erases a drawn status line and gives the console its echo back,
// then lets the default handler end the process.
BOOL WINAPI EraseOnControl(DWORD /*type*/) {
  RestoreEchoNow();
  if (base::StatusLineDrawn()) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), base::kEraseStatusLine, sizeof base::kEraseStatusLine - 1,
                &written, nullptr);
  }
  return FALSE;
}

}  // namespace

void SetUpConsole() {
  // The program's lines are UTF-8 (emoji markers among them); a console
  // shows them as such only with the UTF-8 code page. Without a console
  // (a pipe, a file) this call fails harmlessly and the bytes pass as they
  // are. Answers are read as UTF-16 from a console and as bytes otherwise
  // (standard_input_win32.cc), whatever the code pages.
  ::SetConsoleOutputCP(CP_UTF8);
  // Bytes out: no "\n" to "\r\n" translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleCtrlHandler(EraseOnControl, TRUE);
}

void ExitIfStartedFromDesktop() {
  if (!IsDesktopShell(ParentExeName())) return;
  base::PrintErr("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  ::Sleep(5000);
  base::FlushAll();
  ::ExitProcess(1);
}

}  // namespace velmora::platform
