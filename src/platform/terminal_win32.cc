#include "platform/terminal.h"

#include <windows.h>

namespace velmora::platform {

// A console draws the line only with virtual terminal processing on; a
// console too old to turn it on gets no line.
int StderrTerminalColumns() {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return 0;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      !::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return 0;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(handle, &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

// A console tells of a new size through its input events, which belong to
// whoever reads the input; its window's width is read instead, which costs
// one call.
int StderrColumnsNow() { return StderrTerminalColumns(); }

}  // namespace velmora::platform
