#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/run_binary.h"

namespace velmora::testing {

std::string VelmoraBinary() {
  const char* other = std::getenv("VELMORA_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : VELMORA_BINARY;
}

namespace {

// The words of VELMORA_TEST_BINARY_WRAPPER, split at spaces.
std::vector<std::string> WrapperWords() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("VELMORA_TEST_BINARY_WRAPPER");
  if (wrapper == nullptr) return words;
  std::string word;
  for (const char* p = wrapper;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word.push_back(*p);
    }
  }
  return words;
}

}  // namespace

bool UnderWine() { return !WrapperWords().empty(); }

std::string WrapperLauncher() {
  const std::vector<std::string> words = WrapperWords();
  return words.empty() ? "" : words.back();
}

std::string TargetPath(const std::filesystem::path& path) {
  if (!UnderWine()) return path.string();
  std::string out = "Z:" + path.string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::map<std::string, std::string> UserEnv(const std::string& home) {
  return {{"HOME", home}, {"LANG", "C.UTF-8"}};
}

RunResult RunVelmora(const Run& run) { return RunVelmoraThrough("", run); }

RunResult RunVelmoraThrough(const std::string& launcher, const Run& run) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Under a wrapper (wine and the launcher of tests/wine), the test's
  // variables travel as VELMORA_ENV_<name> and the wrapper keeps its own.
  std::vector<std::string> argv_s = WrapperWords();
  const bool wrapped = !argv_s.empty();
  if (wrapped && !launcher.empty()) argv_s.back() = launcher;
  argv_s.push_back(VelmoraBinary());
  argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_s;
  bool has_path = false;
  for (const auto& [k, v] : run.env) {
    env_s.push_back((wrapped ? "VELMORA_ENV_" : "") + k + "=" + v);
    has_path |= k == "PATH";
  }
  if (wrapped) {
    for (const char* name : {"HOME", "PATH", "WINEPREFIX", "WINEDEBUG", "WINESERVER", "WINEARCH"}) {
      if (const char* value = std::getenv(name)) env_s.push_back(std::string(name) + "=" + value);
    }
    // wine reads the command line in the locale's character set: UTF-8, so
    // that every argument reaches the program whole.
    env_s.push_back("LC_ALL=C.UTF-8");
  } else if (!has_path) {
    env_s.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  }
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in[1];
  if (run.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int open_outputs = 2;
  while (open_outputs > 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    int n = ::poll(fds, in_fd >= 0 ? 3 : 2, 1000);
    if (n < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
          (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          (i == 0 ? out[0] : err[0]) = -1;
          --open_outputs;
        }
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in_fd, run.input.data() + written, run.input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 || written == run.input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

unsigned ModeBits(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

bool WritesModeBits() { return !UnderWine(); }

}  // namespace velmora::testing
