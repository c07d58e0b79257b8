// Figures of a running process from /proc/PID/status, for tests that bound
// a service's memory.
#ifndef VELMORA_TESTS_SUPPORT_PROC_STATUS_POSIX_H_
#define VELMORA_TESTS_SUPPORT_PROC_STATUS_POSIX_H_

#include <sys/types.h>

#include <string>

namespace velmora::testing {

// A status-file figure of the process ("VmRSS", "VmHWM") in KiB; -1 when absent.
long MemoryKiB(pid_t pid, const std::string& field);

// Raises this process's limit of open files to at least `wanted` (as far as
// the hard limit allows); returns the limit now in force.
long RaiseOpenFiles(long wanted);

}  // namespace velmora::testing

#endif  // VELMORA_TESTS_SUPPORT_PROC_STATUS_POSIX_H_
