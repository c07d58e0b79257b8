// The I/O of a started child process, shared by the binary runners: its
// standard input written from a string, its outputs read into strings.
#ifndef VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
#define VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// Writes `input` to `in_fd` and reads each output descriptor into its string
// until every output has ended, then waits for the child `pid`. Takes over
// (and closes) all the descriptors; an empty input closes `in_fd` at once.
// The child is killed after 120 seconds. Returns its exit status, or 128 +
// the number of the signal that ended it.
int ExchangeWithChild(pid_t pid, int in_fd, const std::string& input,
                      const std::vector<std::pair<int, std::string*>>& outputs);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_CHILD_IO_POSIX_H_
