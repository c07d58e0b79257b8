/*
 * Builds and runs the velmora command line for the tests. The binary's path comes from the
 * environment or the build, and an optional wrapper from VELMORA_TEST_BINARY_WRAPPER runs it under
 * wine. CommandFor turns a Run into argv and environment, and RunVelmoraThrough hands that to
 * StartChild with three pipes, then lets ExchangeWithChild feed the input and collect the output.
 * The other helpers read, write and inspect files for the tests.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "tests/support/run_binary.h"

#include "tests/support/child_io_posix.h"

namespace velmora::testing {

std::string VelmoraBinary() {
  const char* other = std::getenv("VELMORA_TEST_BINARY");
  // An empty VELMORA_TEST_BINARY counts as unset.
  return other != nullptr && *other != '\0' ? other : VELMORA_BINARY;
}

namespace {

// The words of VELMORA_TEST_BINARY_WRAPPER, split at spaces.
std::vector<std::string> WrapperWords() {
  // Runs of spaces give no empty words, e.g. "wine  /x/launcher.exe " gives {"wine",
  // "/x/launcher.exe"}; there is no quoting, so no word can hold a space.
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
  // E.g. /tmp/a/b becomes Z:\tmp\a\b.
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

ChildCommand CommandFor(const Run& run, const std::string& launcher) {
  // Under a wrapper (wine and the launcher of tests/wine), the test's
  // variables travel as VELMORA_ENV_<name> and the wrapper keeps its own.
  ChildCommand command{WrapperWords(), {}, run.unprivileged};
  const bool wrapped = !command.argv.empty();
  // `launcher` replaces the wrapper's last word only when there is a wrapper; without one it is
  // ignored and the binary runs directly.
  if (wrapped && !launcher.empty()) command.argv.back() = launcher;
  command.argv.push_back(VelmoraBinary());
  command.argv.insert(command.argv.end(), run.args.begin(), run.args.end());
  bool has_path = false;
  for (const auto& [k, v] : run.env) {
    // Under a wrapper every test variable gets the prefix, PATH included, so the wrapper's own
    // HOME and PATH come from the test process below.
    command.env.push_back((wrapped ? "VELMORA_ENV_" : "") + k + "=" + v);
    has_path |= k == "PATH";
  }
  if (wrapped) {
    for (const char* name : {"HOME", "PATH", "WINEPREFIX", "WINEDEBUG", "WINESERVER", "WINEARCH"}) {
      if (const char* value = std::getenv(name)) command.env.push_back(std::string(name) + "=" + value);
    }
    // wine reads the command line in the locale's character set: UTF-8, so
    // that every argument reaches the program whole.
    command.env.push_back("LC_ALL=C.UTF-8");
  } else if (!has_path) {
    // Without a wrapper the child sees only run.env, so a PATH is added when the test gave none.
    command.env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  }
  return command;
}

RunResult RunVelmoraThrough(const std::string& launcher, const Run& run) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  ChildCommand command = CommandFor(run, launcher);
  // -1 where RunVelmoraOnPty passes the terminal side of its pty: this run has none.
  const pid_t pid = StartChild(std::move(command.argv), std::move(command.env), run.cwd, in[0], out[1], err[1], -1,
                               command.unprivileged);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // With the child's pipe ends closed in this process, the output pipes reach end of file once the
  // child lets go of them.
  RunResult result;
  result.status = ExchangeWithChild(pid, {.fd = in[1], .bytes = run.input, .script = run.script, .watched = 0},
                                    {{out[0], &result.out}, {err[0], &result.err}});
  return result;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty stream and so "".
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // An existing file is truncated; a failure to open or write is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

unsigned ModeBits(const std::filesystem::path& path) {
  struct stat st;
  // 0 when stat fails, so a missing file reads as having no permission bits.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

bool WritesModeBits() { return !UnderWine(); }

}  // namespace velmora::testing
