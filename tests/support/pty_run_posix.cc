#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "tests/support/pty_run.h"

namespace velmora::testing {
namespace {

// Opens a pseudo-terminal `columns` wide whose output is passed on as
// written (no CR added to LF). Returns {controller, terminal}.
std::pair<int, int> OpenPty(unsigned short columns) {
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
  auto [controller, terminal] = OpenPty(pty_run.columns);

  std::vector<std::string> argv_s{VelmoraBinary()};
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_s;
  bool has_path = false;
  for (const auto& [k, v] : run.env) {
    env_s.push_back(k + "=" + v);
    has_path |= k == "PATH";
  }
  if (!has_path) env_s.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    ::dup2(pty_run.stdout_on_pty ? terminal : out[1], 1);
    ::dup2(pty_run.stderr_on_pty ? terminal : err[1], 2);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Once the child and its threads are gone, nobody holds the terminal side
  // and a read of the controller fails with EIO: the end of the output.
  ::close(terminal);
  ::signal(SIGPIPE, SIG_IGN);

  PtyResult result;
  std::size_t written = 0;
  int in_fd = in[1];
  if (run.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int fds_open[3] = {out[0], err[0], controller};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string* sinks[3] = {&result.out, &result.err, &result.terminal};
  while (fds_open[0] >= 0 || fds_open[1] >= 0 || fds_open[2] >= 0) {
    pollfd fds[4] = {{fds_open[0], POLLIN, 0}, {fds_open[1], POLLIN, 0}, {fds_open[2], POLLIN, 0},
                     {in_fd, POLLOUT, 0}};
    int n = ::poll(fds, 4, 1000);
    if (n < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[65536];
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds_open[i] = -1;
      }
    }
    if (in_fd >= 0 && (fds[3].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in_fd, run.input.data() + written, run.input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 || written == run.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  for (int fd : fds_open) {
    if (fd >= 0) ::close(fd);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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
