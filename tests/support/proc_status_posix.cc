/*
 * Reads memory figures of a process from its /proc status file and raises this process's soft
 * open-file limit.
 */
#include "tests/support/proc_status_posix.h"

#include <sys/resource.h>

#include <algorithm>

#include <fstream>

namespace velmora::testing {

long MemoryKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   12345 kB" stol skips the blanks and stops at the unit, giving 12345.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

long RaiseOpenFiles(long wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < static_cast<rlim_t>(wanted)) {
    limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(wanted), limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
    // Reading the limit back reports what is in force whether or not setrlimit took effect: wanted
    // 4096 under a hard limit of 2048 gives 2048.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

}  // namespace velmora::testing
