// Runs the built velmora binary as a user would: a temporary HOME and working
// directory, standard input piped, a clean environment, and the standard
// streams and exit status captured.
#ifndef VELMORA_TESTS_SUPPORT_RUN_BINARY_H_
#define VELMORA_TESTS_SUPPORT_RUN_BINARY_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace velmora::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
using TempDir = ScratchDir;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// One step of a person at the keyboard: once `expect` has appeared in the
// output (after the text the step before waited for; control sequences,
// which show no text, left out), `send` is typed, or `signal` sent.
struct ScriptStep {
  std::string expect;
  std::string send;
  int signal = 0;  // when not 0, sent to the program once `expect` has appeared (SIGTERM, as `kill` does)
  unsigned short columns = 0;  // on a pseudo-terminal (pty_run.h), when not 0: its new width once `expect` appeared
};

struct Run {
  std::vector<std::string> args;       // the words after the program name
  std::string input;                   // written to standard input, then closed
  std::string cwd;                     // working directory; "" keeps the test's
  std::map<std::string, std::string> env;  // the whole environment (PATH is added)
  // In place of `input`: the steps, one after the other, watching standard
  // output. Standard input then stays open until the program has ended, so
  // an answer must be taken at its line break, not at the end of the input.
  // A text that has not appeared after kStepSeconds fails the test and
  // ends the program.
  std::vector<ScriptStep> script = {};
  // When the tests run as root: the binary runs as the user nobody, so that
  // permission bits bind it as they bind a user. The test makes what the
  // binary must reach (its home, its working directory) that user's.
  bool unprivileged = false;
};

// The user and group ids of nobody, under which an unprivileged run goes.
inline constexpr unsigned kNobody = 65534;

inline constexpr int kStepSeconds = 20;

// The path of the binary: VELMORA_TEST_BINARY when set, else the one built.
// When VELMORA_TEST_BINARY_WRAPPER is set (for velmora.exe: "wine
// .../velmora_env_launcher.exe"), its words are run with the binary's path
// after them.
std::string VelmoraBinary();

// Whether the binary runs through a wrapper (the Windows build under wine).
bool UnderWine();

// The wrapper's last word (the launcher of tests/wine), "" without a wrapper.
std::string WrapperLauncher();

// How the binary names a host path: Z:\dir\file under wine, else as it is.
std::string TargetPath(const std::filesystem::path& path);

// Runs the binary and waits for it (killed after 120 seconds).
RunResult RunVelmora(const Run& run);
// The same with `launcher` in place of the wrapper's last word (for a copy
// of the launcher under another name); as RunVelmora without a wrapper.
RunResult RunVelmoraThrough(const std::string& launcher, const Run& run);

// An environment for a user whose home is `home`: HOME, LANG=C.UTF-8.
std::map<std::string, std::string> UserEnv(const std::string& home);

// Reads a whole file ("" when it cannot be read).
std::string ReadText(const std::filesystem::path& path);
// Writes a whole file, creating parent directories.
void WriteText(const std::filesystem::path& path, const std::string& text);
// The permission bits of a file (mode & 0777).
unsigned ModeBits(const std::filesystem::path& path);
// Whether the binary gives its files permission bits: not on Windows, where
// files rely on the access rights of their directory.
bool WritesModeBits();

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_RUN_BINARY_H_
