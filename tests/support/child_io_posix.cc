#include "tests/support/child_io_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {

pid_t StartChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& cwd, int in,
                 int out, int err, int terminal, bool unprivileged) {
  // The sanitizers' options of the tests' run reach the binaries under test
  // (built with the sanitizers when the release build's tests drive the
  // ASan build's binaries, scripts/sanitize): where their reports go, and
  // which checks are on.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (terminal >= 0) {
      ::setsid();
      ::ioctl(terminal, TIOCSCTTY, 0);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

namespace {

// `bytes` without their control sequences (ESC [ ... final byte), which
// move the cursor or change colours and show no text; a sequence not yet
// complete at the end is left off, so that the text only ever grows.
std::string WithoutControlSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "\x1b[") != 0) {
      text.push_back(bytes[i]);
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end == bytes.size()) break;
    i = end;
  }
  return text;
}

// The bytes still to be written to the child's input, fed by the script as
// each step's text appears.
class Typist {
 public:
  Typist(const ChildInput& input, pid_t pid)
      : input_(input), pid_(pid), pending_(input.script.empty() ? input.bytes : "") {
    Restart();
  }

  // Takes the steps whose texts have appeared in `seen`, one after the
  // other, each only once the bytes before it are written. The texts are
  // looked for in what `seen` shows, without control sequences.
  void Look(const std::string& seen) {
    const std::string shown = WithoutControlSequences(seen);
    while (step_ < input_.script.size() && pending_.empty()) {
      const ScriptStep& s = input_.script[step_];
      const std::size_t at = shown.find(s.expect, matched_to_);
      if (at == std::string::npos) return;
      matched_to_ = at + s.expect.size();
      pending_ = s.send;
      if (s.signal != 0) ::kill(pid_, s.signal);
      if (s.columns != 0 && input_.terminal >= 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = s.columns;
        ::ioctl(input_.terminal, TIOCSWINSZ, &size);  // the terminal tells the program (SIGWINCH)
      }
      ++step_;
      Restart();
    }
  }

  // Whether a step has waited too long for its text; fails the test if so.
  bool Overdue(const std::string& seen) const {
    if (step_ == input_.script.size() || std::chrono::steady_clock::now() < deadline_) return false;
    ADD_FAILURE() << "step " << step_ + 1 << ": no " << ::testing::PrintToString(input_.script[step_].expect)
                  << " after " << kStepSeconds << " s; what came so far:\n"
                  << seen;
    return true;
  }

  std::string& pending() { return pending_; }
  // Whether the input closes once its bytes are written: without a script.
  // Typed input stays open until the program has ended.
  bool closes_when_written() const { return input_.script.empty(); }

 private:
  void Restart() { deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds); }

  const ChildInput& input_;
  const pid_t pid_;
  std::string pending_;
  std::size_t step_ = 0;
  std::size_t matched_to_ = 0;  // what the watched output shows has been matched up to here
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

int ExchangeWithChild(pid_t pid, ChildInput input, const std::vector<std::pair<int, std::string*>>& outputs) {
  ::signal(SIGPIPE, SIG_IGN);
  Typist typist(input, pid);
  // The outputs first, standard input last; an ended descriptor is -1,
  // which poll passes over.
  std::vector<pollfd> fds;
  for (const auto& output : outputs) fds.push_back({output.first, POLLIN, 0});
  fds.push_back({input.fd, 0, 0});
  pollfd& in = fds.back();
  auto close_input = [&in] {
    if (in.fd >= 0) ::close(in.fd);
    in.fd = -1;
  };
  if (typist.pending().empty() && typist.closes_when_written()) close_input();
  std::size_t open_outputs = outputs.size();
  const std::string& watched = *outputs[input.watched].second;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (open_outputs > 0) {
    for (pollfd& fd : fds) fd.revents = 0;
    in.events = typist.pending().empty() ? 0 : POLLOUT;
    int n = ::poll(fds.data(), fds.size(), 1000);
    if (n < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline || typist.Overdue(watched)) {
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
    typist.Look(watched);
    if (in.fd < 0) continue;
    if ((in.revents & (POLLERR | POLLHUP)) != 0) {  // nobody reads the input any more
      close_input();
      continue;
    }
    if ((in.revents & POLLOUT) == 0) continue;
    std::string& pending = typist.pending();
    const ssize_t put = ::write(in.fd, pending.data(), pending.size());
    if (put > 0) pending.erase(0, static_cast<std::size_t>(put));
    if (put < 0 || (pending.empty() && typist.closes_when_written())) close_input();
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

RunResult RunProgram(std::vector<std::string> args, std::vector<std::string> env) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = StartChild(std::move(args), std::move(env), "", in[0], out[1], err[1], -1);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  result.status = ExchangeWithChild(pid, {.fd = in[1], .bytes = "", .script = {}, .watched = 0},
                                    {{out[0], &result.out}, {err[0], &result.err}});
  return result;
}

}  // namespace velmora::testing
