/*
 * setenv overwrites any current value, and only its failure throws; unsetenv's result is ignored.
 */
#include <stdlib.h>

#include <stdexcept>

#include "tests/support/scoped_env.h"

namespace velmora::testing {

void SetEnv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) throw std::runtime_error("setenv " + name + " failed");
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace velmora::testing
