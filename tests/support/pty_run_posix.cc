#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/pty_run.h"

#include "tests/support/child_io_posix.h"

namespace velmora::testing {
namespace {

// Opens a pseudo-terminal `columns` wide whose output is passed on as
// written (no CR added to LF). With `keys_as_typed`, what is typed also
// passes as it is (no echo, no line editing, CR stays CR). Returns
// {controller, terminal}.
std::pair<int, int> OpenPty(unsigned short columns, bool keys_as_typed) {
  int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    throw std::runtime_error("posix_openpt failed");
  }
  const char* name = ::ptsname(controller);
  int terminal = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) throw std::runtime_error("cannot open the terminal side of the pty");
  termios mode{};
  if (::tcgetattr(terminal, &mode) == 0) {
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (keys_as_typed) {
      mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    }
    ::tcsetattr(terminal, TCSANOW, &mode);
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ::ioctl(terminal, TIOCSWINSZ, &size);
  return {controller, terminal};
}

}  // namespace

PtyResult RunVelmoraOnPty(const PtyRun& pty_run) {
  const Run& run = pty_run.run;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Wine's console takes the keys from the terminal itself, but only from
  // the first read of the program on: keys typed before must not be
  // cooked by the terminal in the meantime.
  auto [controller, terminal] = OpenPty(pty_run.columns, UnderWine());

  ChildCommand command = CommandFor(run, "");
  const pid_t pid = StartChild(std::move(command.argv), std::move(command.env), run.cwd,
                               pty_run.stdin_on_pty ? terminal : in[0], pty_run.stdout_on_pty ? terminal : out[1],
                               pty_run.stderr_on_pty ? terminal : err[1], terminal, command.unprivileged);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Once the child and its threads are gone, nobody holds the terminal side
  // and a read of the controller fails with EIO: the end of the output.
  ::close(terminal);
  // Typing goes to the controller through a descriptor of its own, which
  // can be closed without closing the terminal.
  int typing = in[1];
  if (pty_run.stdin_on_pty) {
    ::close(in[1]);
    typing = ::fcntl(controller, F_DUPFD_CLOEXEC, 0);
  }
  PtyResult result;
  // The width is changed through a descriptor of its own as well: the
  // controller itself is closed once the output ends.
  const int sizing = ::fcntl(controller, F_DUPFD_CLOEXEC, 0);
  const bool watch_terminal = pty_run.stdout_on_pty || pty_run.watch_terminal;
  result.status = ExchangeWithChild(pid,
                                    {.fd = typing,
                                     .bytes = run.input,
                                     .script = run.script,
                                     .watched = watch_terminal ? 2u : 0u,
                                     .terminal = sizing},
                                    {{out[0], &result.out}, {err[0], &result.err}, {controller, &result.terminal}});
  termios after{};
  if (::tcgetattr(sizing, &after) == 0) result.echo = (after.c_lflag & ECHO) != 0;
  ::close(sizing);
  return result;
}

std::string RenderTerminal(const std::string& bytes) {
  std::string shown;
  std::vector<std::string> cells;  // the current line, one character a cell
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
      ++i;
    } else if (c == '\n') {
      for (const std::string& cell : cells) shown += cell;
      shown += '\n';
      cells.clear();
      column = 0;
      ++i;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      cells.resize(column < cells.size() ? column : cells.size());
      i += 3;
    } else {
      const unsigned char lead = static_cast<unsigned char>(c);
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
      std::string cell = bytes.substr(i, length);
      if (column < cells.size()) {
        cells[column] = std::move(cell);
      } else {
        cells.resize(column);
        cells.push_back(std::move(cell));
      }
      ++column;
      i += length;
    }
  }
  for (const std::string& cell : cells) shown += cell;
  return shown;
}

}  // namespace velmora::testing
