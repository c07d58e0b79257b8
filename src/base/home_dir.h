// The home-directory lookup: HOME, else USERPROFILE, else HOMEDRIVE joined to
// HOMEPATH. A found directory is kept for the rest of the process; a failure
// is not kept. Safe from any thread: readers share the lock.
#ifndef VELMORA_BASE_HOME_DIR_H_
#define VELMORA_BASE_HOME_DIR_H_

#include <string>

#include "base/error.h"

namespace velmora::base {

Result<std::string> HomeDir();

// Returns the environment variable's value, or "" when it is unset.
std::string GetEnv(const char* name);

}  // namespace velmora::base

#endif  // VELMORA_BASE_HOME_DIR_H_
