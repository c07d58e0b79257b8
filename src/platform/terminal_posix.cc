#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::platform {

int StderrTerminalColumns() {
  if (::isatty(STDERR_FILENO) != 1) return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace velmora::platform
