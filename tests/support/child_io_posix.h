// Starting a child process and its I/O, shared by the binary runners: its
// standard input written from a string or typed step by step, its outputs
// read into strings.
#ifndef VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
#define VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_binary.h"

namespace velmora::testing {

// The words and the environment ("NAME=value") that start the binary for
// `run`: through the wrapper when there is one (run_binary.h), with
// `launcher`, when not empty, in place of the wrapper's last word.
struct ChildCommand {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  bool unprivileged = false;  // Run::unprivileged
};
ChildCommand CommandFor(const Run& run, const std::string& launcher);

// Starts `args` (args[0] the program's path) with exactly the variables of
// `env` ("NAME=value"), in `cwd` unless it is empty, with `in`, `out` and
// `err` as its standard streams. With `terminal` >= 0 the child runs in a
// session of its own whose controlling terminal is `terminal`, as a program
// started from a shell at a terminal does. An `unprivileged` child started
// by root runs as nobody. The sanitizers' options of the tests' own
// environment (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS), when set, are
// added to `env`. Returns the child's pid. The caller closes its copies of
// the child's descriptors.
pid_t StartChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& cwd, int in,
                 int out, int err, int terminal, bool unprivileged = false);

// What the child gets on its standard input, through `fd`: `bytes` at once,
// after which `fd` is closed; or, with a `script`, each step's bytes once
// its text has appeared in outputs[watched], `fd` then staying open until
// every output has ended. A step's new width goes to the pseudo-terminal
// `terminal` (-1: none).
struct ChildInput {
  int fd = -1;
  std::string bytes;
  std::vector<ScriptStep> script;
  std::size_t watched = 0;
  int terminal = -1;
};

// Writes the input and reads each output descriptor into its string until
// every output has ended, then waits for the child `pid`. Takes over (and
// closes) all the descriptors. The child is killed after 120 seconds, or
// when a step's text has not appeared after kStepSeconds (which fails the
// test). Returns its exit status, or 128 + the number of the signal that
// ended it.
int ExchangeWithChild(pid_t pid, ChildInput input, const std::vector<std::pair<int, std::string*>>& outputs);

// Runs `args` (args[0] the program's path) with exactly the variables of
// `env` ("NAME=value") and empty standard input, and waits for it (killed
// after 120 seconds).
RunResult RunProgram(std::vector<std::string> args, std::vector<std::string> env);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
