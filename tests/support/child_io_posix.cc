#include "tests/support/child_io_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace velmora::testing {

pid_t StartChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& cwd, int in,
                 int out, int err, bool new_session) {
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (new_session) ::setsid();
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

int ExchangeWithChild(pid_t pid, int in_fd, const std::string& input,
                      const std::vector<std::pair<int, std::string*>>& outputs) {
  ::signal(SIGPIPE, SIG_IGN);
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  std::size_t written = 0;
  // The outputs first, standard input last; an ended descriptor is -1,
  // which poll passes over.
  std::vector<pollfd> fds;
  for (const auto& output : outputs) fds.push_back({output.first, POLLIN, 0});
  fds.push_back({in_fd, POLLOUT, 0});
  std::size_t open_outputs = outputs.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (open_outputs > 0) {
    for (pollfd& fd : fds) fd.revents = 0;
    int n = ::poll(fds.data(), fds.size(), 1000);
    if (n < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[65536];
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        outputs[i].second->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_outputs;
      }
    }
    pollfd& in = fds.back();
    if (in.fd >= 0 && (in.revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in.fd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 || written == input.size()) {
        ::close(in.fd);
        in.fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace velmora::testing
