// Starting a child process and its I/O, shared by the binary runners: its
// standard input written from a string, its outputs read into strings.
#ifndef VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
#define VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// Starts `args` (args[0] the program's path) with exactly the variables of
// `env` ("NAME=value"), in `cwd` unless it is empty, with `in`, `out` and
// `err` as its standard streams; in a session of its own when
// `new_session`. Returns the child's pid. The caller closes its copies of
// the child's descriptors.
pid_t StartChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& cwd, int in,
                 int out, int err, bool new_session);

// Writes `input` to `in_fd` and reads each output descriptor into its string
// until every output has ended, then waits for the child `pid`. Takes over
// (and closes) all the descriptors; an empty input closes `in_fd` at once.
// The child is killed after 120 seconds. Returns its exit status, or 128 +
// the number of the signal that ended it.
int ExchangeWithChild(pid_t pid, int in_fd, const std::string& input,
                      const std::vector<std::pair<int, std::string*>>& outputs);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
