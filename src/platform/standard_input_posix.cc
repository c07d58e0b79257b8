#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/standard_input.h"

namespace velmora::platform {

// read(2) returns what has arrived: a line from a terminal in its usual
// (canonical) mode, the bytes a pipe holds. A signal that interrupts it is
// not the end of the input, and neither is a descriptor left non-blocking
// by whoever handed it on: that waits until there is something to read.
base::Result<std::size_t> ReadStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, -1) >= 0 || errno == EINTR) continue;
    } else if (errno == EINTR) {
      continue;
    }
    return base::Error("read /dev/stdin: " + ErrnoText(errno));
  }
}

}  // namespace velmora::platform
